#include "dataaccess/adotexts.h"

#include <cstdint>

namespace {

// Each line is formatted into a fixed buffer of this many bytes, as the system always did.
constexpr std::size_t kLineBuffer = 1000;

struct NamedValue
{
    int value;
    const char* text;
};

constexpr NamedValue kFieldStatus[] = {
    {0, "adFieldOK - OK."},
    {2, "adFieldCantConvertValue - The field cannot be retrieved or stored without loss of data."},
    {3, "adFieldIsNull - The provider returned a VARIANT value of type VT_NULL and that the field is not "
        "empty."},
    {4, "adFieldTruncated - Variable-length data was truncated when reading from the data source."},
    {5, "adFieldSignMismatch - Data value returned by the provider was signed but the data type of the ADO "
        "field value was unsigned."},
    {6, "adFieldDataOverflow - The data returned from the provider overflowed the data type of the field."},
    {7,
     "adFieldCantCreate - The field could not be added because the provider exceeded a limitation (such as "
     "the number of fields allowed)."},
    {8,
     "adFieldUnavailable - The provider could not determine the value when reading from the data source. "
     "For example, the row was just created, the default value for the column was not available, and a new "
     "value had not yet been specified."},
    {9, "adFieldPermissionDenied - The field cannot be modified because it is defined as read-only."},
    {10, "adFieldIntegrityViolation - The field cannot be modified because it is a calculated or derived "
         "entity."},
    {11, "adFieldSchemaViolation - The value violated the data source schema constraint for the field."},
    {12,
     "adFieldBadStatus - An invalid status value was sent from ADO to the OLE DB provider. Possible causes "
     "include an OLE DB 1.0 or 1.1 provider, or an improper combination of Value and Status."},
    {13, "adFieldDefault - The default value for the field was used when setting data."},
    {15, "adFieldIgnore - This field was skipped when setting data values in the source. The provider set no "
         "value."},
    {16, "adFieldDoesNotExist - The field specified does not exist."},
    {17, "adFieldInvalidURL - The data source URL contains invalid characters."},
    {18,
     "adFieldResourceLocked - The provider was unable to perform the operation because the data source is "
     "locked by one or more other application or process."},
    {19, "adFieldResourceExists - The provider was unable to perform the operation because an object already "
         "exists at the destination URL and it is not able to overwrite the object."},
    {20,
     "adFieldCannotComplete - The server of the URL specified by Source could not complete the operation."},
    {21, "adFieldVolumeNotFound - The provider is unable to locate the storage volume indicated by the URL."},
    {22,
     "adFieldOutOfSpace - The provider is unable to obtain enough storage space to complete a move or copy "
     "operation."},
    {23,
     "adFieldCannotDeleteSource - During a move operation, a tree or subtree was moved to a new location, "
     "but the source could not be deleted."},
    {24, "adFieldReadOnly - The field in the data source is defined as read-only."},
    {25,
     "adFieldResourceOutOfScope - A source or destination URL is outside the scope of the current record."},
    {26, "adFieldAlreadyExists - The specified field already exists."},
    {65536,
     "adFieldPendingInsert - The Append operation caused the status to be set. The Field has been marked "
     "to be added to the Fields collection after the Update method is called."},
    {131072, "adFieldPendingDelete - The Delete operation caused the status to be set. The field has been "
             "marked for deletion from the Fields collection after the Update method is called."},
    {262144, "adFieldPendingChange - Either the field has been deleted and then re-added, perhaps with a "
             "different data type, or that the value of the field which previously had a status of adFieldOK "
             "has changed. The final form of the field will modify the Fields collection after the Update "
             "method is called."},
    {524288, "adFieldPendingUnknown - The provider cannot determine what operation caused field status to be "
             "set."},
    {1048576,
     "adFieldPendingUnknownDelete - The provider cannot determine what operation caused field status "
     "to be set, and that the field will be deleted from the Fields collection after the Update "
     "method is called."},
};

constexpr NamedValue kDataTypes[] = {
    {0, "Empty"},
    {2, "SmallInt"},
    {3, "Integer"},
    {4, "Single"},
    {5, "Double"},
    {6, "Currency"},
    {7, "Date"},
    {8, "BSTR"},
    {9, "Dispatch"},
    {10, "Error"},
    {11, "Boolean"},
    {12, "Variant"},
    {13, "Unknown"},
    {14, "Decimal"},
    {16, "TinyInt"},
    {17, "UnsignedTinyInt"},
    {18, "UnsignedSmallInt"},
    {19, "UnsignedInt"},
    {20, "Big Int"},
    {21, "UnsignedBigInt"},
    {64, "File Time"},
    {72, "GUID"},
    {128, "Binary"},
    {129, "Char"},
    {130, "WChar"},
    {131, "Numeric"},
    {132, "User Defined"},
    {133, "DBDate"},
    {134, "DBTime"},
    {135, "DBTimeStamp"},
    {136, "Chapter"},
    {138, "Prop Variant"},
    {139, "Var Numeric"},
    {200, "VarChar"},
    {201, "LongVarChar"},
    {202, "VarWChar"},
    {203, "LongVarWChar"},
    {204, "VarBinary"},
    {205, "LongVarBinary"},
    {8192, "Array"},
};

template <std::size_t N> const char* Lookup(const NamedValue (&table)[N], int value, const char* otherwise)
{
    for (const NamedValue& entry : table) {
        if (entry.value == value) {
            return entry.text;
        }
    }
    return otherwise;
}

} // namespace

XString AdoTexts::ComErrorText(const odbc::Errors& errors, const odbc::ComError& error)
{
    XString text;
    for (const odbc::Error& entry : errors) {
        XString line;
        line.Format(kLineBuffer, "Error number: %x\t%s\r\n", static_cast<uint32_t>(entry.number),
                    entry.description.c_str());
        text += line;
    }
    XString code;
    code.Format(16, "%08lx", static_cast<unsigned long>(static_cast<uint32_t>(error.Error())));
    XString block = "COM Error Code = " + code + ", Code Meaning = " + XString(error.ErrorMessage()) +
                    "\r\nSource = " + XString(error.Source()) +
                    ", Description = " + XString(error.Description());
    text += block;
    return text;
}

const char* AdoTexts::FieldStatusText(int status) noexcept
{
    return Lookup(kFieldStatus, status, "Undefined field status.");
}

const char* AdoTexts::DataTypeName(int type) noexcept
{
    return Lookup(kDataTypes, type, "UNKNOWN!");
}
