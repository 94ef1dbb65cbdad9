#pragma once

#include <cstdint>

// The ADO enumerations this layer mirrors, with ADO's own numbers so that callers can log and
// compare them exactly as they would on Windows.
namespace odbc {

// VARIANT type codes.
enum VarType : uint16_t
{
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23
};

// ADO DataTypeEnum: the Field.Type of a column.
enum DataTypeEnum : int
{
    adEmpty = 0,
    adSmallInt = 2,
    adInteger = 3,
    adSingle = 4,
    adDouble = 5,
    adCurrency = 6,
    adDate = 7,
    adBSTR = 8,
    adIDispatch = 9,
    adError = 10,
    adBoolean = 11,
    adVariant = 12,
    adIUnknown = 13,
    adDecimal = 14,
    adTinyInt = 16,
    adUnsignedTinyInt = 17,
    adUnsignedSmallInt = 18,
    adUnsignedInt = 19,
    adBigInt = 20,
    adUnsignedBigInt = 21,
    adFileTime = 64,
    adGUID = 72,
    adBinary = 128,
    adChar = 129,
    adWChar = 130,
    adNumeric = 131,
    adUserDefined = 132,
    adDBDate = 133,
    adDBTime = 134,
    adDBTimeStamp = 135,
    adChapter = 136,
    adPropVariant = 138,
    adVarNumeric = 139,
    adVarChar = 200,
    adLongVarChar = 201,
    adVarWChar = 202,
    adLongVarWChar = 203,
    adVarBinary = 204,
    adLongVarBinary = 205,
    adArray = 8192
};

// ADO FieldStatusEnum values this layer reports.
enum FieldStatusEnum : int
{
    adFieldOK = 0,
    adFieldCantConvertValue = 2,
    adFieldIsNull = 3,
    adFieldTruncated = 4,
    adFieldDataOverflow = 6
};

// ObjectStateEnum.
enum ObjectStateEnum : int
{
    adStateClosed = 0,
    adStateOpen = 1
};

// ConnectModeEnum.
enum ConnectModeEnum : int
{
    adModeUnknown = 0,
    adModeRead = 1,
    adModeWrite = 2,
    adModeReadWrite = 3
};

// CursorLocationEnum.
enum CursorLocationEnum : int
{
    adUseServer = 2,
    adUseClient = 3
};

// CursorTypeEnum.
enum CursorTypeEnum : int
{
    adOpenForwardOnly = 0,
    adOpenKeyset = 1,
    adOpenDynamic = 2,
    adOpenStatic = 3
};

// LockTypeEnum.
enum LockTypeEnum : int
{
    adLockReadOnly = 1
};

// CommandTypeEnum (the Options of Recordset.Open).
enum CommandTypeEnum : int
{
    adCmdText = 1
};

} // namespace odbc
