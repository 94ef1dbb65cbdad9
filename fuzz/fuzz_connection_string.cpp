// The ADO connection string's way to the ODBC driver. Two inputs: any ADO string as a whole, and the
// settings (data source, user, password) from the host, built into the string of each kind and
// translated. The ODBC text is read back the way the driver manager reads it: each setting must come
// back as exactly one keyword with exactly its value (the names without the blanks around them), and
// the translation must never reallocate (a reallocation leaves a copy of the password behind).
#include "dataaccess/databasekind.h"
#include "foundation/xexception.h"
#include "fuzz/fuzzinput.h"
#include "odbc/connectionstring.h"
#include "odbc/text.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// KEY=value pairs of an ODBC connection string as the driver manager splits them: a value starting
// with '{' runs to the matching '}' ("}}" stands for one), any other to the next ';'. False when a
// braced value never closes.
bool ReadOdbc(const std::string& text, Attributes& attributes)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t equals = text.find('=', at);
        if (equals == std::string::npos) {
            return text.find_first_not_of(';', at) == std::string::npos;
        }
        std::string key = text.substr(at, equals - at);
        std::string value;
        std::size_t end = equals + 1;
        if (end < text.size() && text[end] == '{') {
            ++end;
            bool closed = false;
            while (end < text.size()) {
                if (text[end] == '}') {
                    if (end + 1 < text.size() && text[end + 1] == '}') {
                        value += '}';
                        end += 2;
                        continue;
                    }
                    ++end;
                    closed = true;
                    break;
                }
                value += text[end++];
            }
            if (!closed || (end < text.size() && text[end] != ';')) {
                return false;
            }
        } else {
            const std::size_t semicolon = text.find(';', end);
            value = text.substr(end, semicolon == std::string::npos ? std::string::npos : semicolon - end);
            end = semicolon == std::string::npos ? text.size() : semicolon;
        }
        attributes.emplace_back(std::move(key), std::move(value));
        at = end + 1;
    }
    return true;
}

const std::string* Find(const Attributes& attributes, const char* key)
{
    const std::string* found = nullptr;
    for (const auto& [name, value] : attributes) {
        if (odbc::SameNoCase(name, key)) {
            FUZZ_REQUIRE(found == nullptr); // one keyword, once
            found = &value;
        }
    }
    return found;
}

// Translates and checks what every translation must give. A string the bridge built must give
// well-formed ODBC text.
std::string Translate(std::string_view ado, Attributes& attributes, bool built)
{
    const odbc::ConnectionString translated(ado);
    const std::string& odbc = translated.Odbc();
    // Within the room reserved at the start: the text never moved.
    FUZZ_REQUIRE(odbc.size() <= ado.size() * 2 + 16);
    // "Extended Properties" is ODBC text already and passes as it is, well-formed or not; the bridge
    // never writes it.
    std::string lower(ado);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (!built && lower.find("extended properties") != std::string::npos) {
        return odbc;
    }
    FUZZ_REQUIRE(ReadOdbc(odbc, attributes));
    for (const auto& [key, value] : attributes) {
        FUZZ_REQUIRE(!key.empty());
        FUZZ_REQUIRE(!odbc::SameNoCase(key, "Persist Security Info"));
    }
    return odbc;
}

// Blanks at either end go, as XString::Trim takes them.
std::string Trimmed(std::string_view text)
{
    const char* const blanks = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

void CheckLogin(std::string_view dsn, std::string_view user, std::string_view password)
{
    for (const int kind : {DBTypeMSSQL, DBTypeOracleODBC}) {
        XString ado;
        try {
            ado = DatabaseKind::ConnectionString(kind, XString(dsn), XString(user), XString(password));
        } catch (const XException&) {
            FUZZ_REQUIRE(false);
        }
        Attributes attributes;
        Translate(ado.View(), attributes, true);
        const bool oracle = kind == DBTypeOracleODBC;
        // The MSSQL kind reads "DSN;Database" as a data source and a database behind it.
        const std::size_t separator = oracle ? std::string_view::npos : dsn.find(';');
        const std::string source = Trimmed(dsn.substr(0, separator));
        const std::string database =
            separator == std::string_view::npos ? std::string() : Trimmed(dsn.substr(separator + 1));
        // Exactly the keywords the kind writes, each with the value given.
        const std::string* name = Find(attributes, "DSN");
        FUZZ_REQUIRE(name != nullptr && *name == source);
        const std::string* databaseName = Find(attributes, "DATABASE");
        FUZZ_REQUIRE(database.empty() ? databaseName == nullptr
                                      : databaseName != nullptr && *databaseName == database);
        const std::string* uid = Find(attributes, "UID");
        const std::string* pwd = Find(attributes, "PWD");
        if (oracle || !user.empty()) {
            FUZZ_REQUIRE(uid != nullptr && *uid == user);
        } else {
            FUZZ_REQUIRE(uid == nullptr);
        }
        if (oracle || (!user.empty() && !password.empty())) {
            FUZZ_REQUIRE(pwd != nullptr && *pwd == password);
        } else {
            FUZZ_REQUIRE(pwd == nullptr);
        }
        const std::size_t expected =
            1 + (databaseName != nullptr) + (uid != nullptr) + (pwd != nullptr) + (!oracle && user.empty());
        FUZZ_REQUIRE(attributes.size() == expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    if (input.Byte() % 2 == 0) {
        Attributes attributes;
        Translate(input.Rest(), attributes, false);
        return 0;
    }
    const std::string dsn(input.Text());
    const std::string user(input.Text());
    const std::string password(input.Rest());
    CheckLogin(dsn, user, password);
    return 0;
}
