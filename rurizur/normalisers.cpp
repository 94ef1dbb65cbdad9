// The Rurizur converters: values composed from several columns of a step, flags, and the staff
// look-ups of the student exports.
#include "rurizur/expengine.h"

#include "log/logmanager.h"

XString ExpEngine::LastFirstMiddle(const XString& last, const XString& first, const XString& middle)
{
    return Join(last, Join(first, middle, " "), ", ");
}

XString ExpEngine::StudentFullName()
{
    const XString first = StringOf(step_.firstName);
    const XString middle = StringOf(step_.middleName);
    const XString last = StringOf(step_.lastName);
    if (!first.IsEmpty() && !middle.IsEmpty() && !last.IsEmpty()) {
        // The host composes the name itself from the three parts.
        return XString();
    }
    const XString name = StringOf(step_.studentName);
    if (!name.IsEmpty()) {
        return name;
    }
    return LastFirstMiddle(last, first, middle);
}

XString ExpEngine::ComposeFullName()
{
    XString name = StudentFullName();
    if (!name.IsEmpty() && StringOf(step_.studentName).IsEmpty()) {
        // The host must be told how the composed names are laid out.
        Settings().nameFormat = "L, F M";
    }
    return name;
}

XString ExpEngine::ValueYOnly()
{
    XString flag = FlagYN();
    return flag == "N" ? XString() : flag;
}

XString ExpEngine::ActiveFlag()
{
    return StringOf(CurrentField()) == "ACTIVE" ? "Y" : "N";
}

XString ExpEngine::ContactKindName()
{
    static const std::pair<const char*, const char*> kKinds[] = {
        {"DO", "Doctor"}, {"EMERG", "Emergency"}, {"HOSP", "Hospital"},
        {"Home", "Home"}, {"OTHPAR", "Parent"},
    };
    XString kind = ValueText();
    for (const auto& [code, word] : kKinds) {
        if (kind == code) {
            return word;
        }
    }
    return kind;
}

XString ExpEngine::ComposeEthnicity()
{
    XString text = ValueText();
    text = Join(text, StringOf(step_.ethnicityPrimaryCode), ": ");
    text = Join(text, StringOf(step_.ethnicitySecondary), "; ");
    text = Join(text, StringOf(step_.ethnicitySecondaryCode), ": ");
    text = Join(text, StringOf(step_.ethnicityHispanic), "; ");
    text = Join(text, StringOf(step_.ethnicityHispanicCode), ": ");
    return text;
}

XString ExpEngine::ComposeStreet()
{
    return Join(ValueText(), StringOf(step_.streetName), " ");
}

XString ExpEngine::ComposeApartment()
{
    const XString apartment = ValueText();
    if (apartment.IsEmpty()) {
        return apartment;
    }
    return Join(StringOf(step_.apartmentComplex), "Apt. #" + apartment, " ");
}

XString ExpEngine::ComposePhone()
{
    const XString area = StringOf(step_.areaCode);
    const XString exchange = StringOf(step_.exchange);
    XString number = StringOf(step_.number);
    while (!number.IsEmpty() && number.Length() < 4) {
        number.Insert("0", 0);
    }
    if (area.IsEmpty() || exchange.IsEmpty() || number.IsEmpty()) {
        return PhoneFormatLogged(ValueText());
    }
    const XString composed =
        Join(Join(Join(area, exchange, " "), number, "-"), StringOf(step_.extension), " x");
    return PhoneFormatLogged(composed);
}

XString ExpEngine::CounsellorNameIfId()
{
    if (StringOf(step_.counselorId).IsEmpty()) {
        return XString();
    }
    return StringOf(step_.counselorName);
}

XString ExpEngine::AbsenceCodeIfCategory()
{
    return IsTrueText() ? StringOf(step_.attendanceValue) : XString("0");
}

XString ExpEngine::SectionKey()
{
    return StringOf(step_.courseCode) + "-" + StringOf(step_.courseSection);
}

XString ExpEngine::FindStaffByFullName()
{
    const XString name = ValueText();
    if (name.IsEmpty()) {
        LogMessage(LogManager::Debug, "FindStaffByFullName: Full Name of Staff member is blank, skipping.");
        return name;
    }
    const StaffRecord* record = staff_.FindByTeacherName(name);
    return record == nullptr ? XString() : record->teacherId;
}

XString ExpEngine::GetCounsellorStaffRef()
{
    const XString counselorId = ValueText();
    const XString counselorName = StringOf(step_.counselorName);
    LogMessage(LogManager::Debug, "GetCounsellorStaffRef: Trying to find: " + counselorId);
    LogMessage(LogManager::Debug, "GetCounsellorStaffRef: Name is: " + counselorName);
    if (counselorId.IsEmpty()) {
        return counselorId;
    }
    const StaffRecord* record = staff_.FindByCounselorId(counselorId);
    if (record == nullptr) {
        return XString();
    }
    LogMessage(LogManager::Debug, "GetCounsellorStaffRef: found: " + counselorName);
    return record->teacherId;
}
