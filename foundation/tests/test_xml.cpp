#include "foundation/tests/temp_folder.h"
#include "foundation/xexception.h"
#include "foundation/xfilespec.h"
#include "foundation/xmlreader.h"
#include "foundation/xmlwriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class XmlTest : public foundation_test::TempFolderTest
{
protected:
    // The files of the test's folder, SchoolConfig.xml unless named.
    XFileSpec Spec(const char* name = "SchoolConfig.xml") const { return TempFolderTest::Spec(name); }
    void Put(const std::string& bytes, const char* name = "SchoolConfig.xml") const
    {
        TempFolderTest::Put(Path(name), bytes);
    }
    std::string Get(const char* name = "SchoolConfig.xml") const { return TempFolderTest::Get(Path(name)); }
};

// What a caller reads from each element: its name and every attribute on its line.
struct Element
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool operator==(const Element&) const = default;
};

void PrintTo(const Element& e, std::ostream* os)
{
    *os << e.name << "{";
    for (const auto& [name, value] : e.attributes) {
        *os << name << "=[" << value << "] ";
    }
    *os << "}";
}

std::vector<Element> ReadElements(XMLReader& reader)
{
    std::vector<Element> elements;
    XString name;
    while (reader.NextElement(name)) {
        Element element{name.c_str(), {}};
        XString attribute;
        XString value;
        while (reader.Attribute(attribute, value)) {
            element.attributes.emplace_back(attribute.c_str(), value.c_str());
        }
        elements.push_back(element);
        reader.NextLine();
    }
    return elements;
}

TEST_F(XmlTest, WriterOutputIsByteExact)
{
    XMLWriter writer;
    writer.Begin(Spec(), "SchoolConfig", false);
    writer.StartElement("SIS");
    writer.Attribute("SISValue", "");
    writer.CloseStartTag(true);
    writer.End("SchoolConfig");
    EXPECT_EQ(Get(), "<SchoolConfig>\r\n<SIS SISValue=\"\"/>\r\n</SchoolConfig>\r\n");

    writer.Begin(Spec("full.xml"), "Root", true, "urn:example", "urn:example Root.xsd");
    writer.StartElement("Group");
    writer.Attribute("name", "a b");
    writer.Attribute("path", "/srv/x>y");
    writer.CloseStartTag(false);
    writer.StartElement("Item");
    writer.CloseStartTag(true);
    writer.EndElement("Group");
    writer.End("Root");
    EXPECT_EQ(Get("full.xml"), "<?xml version=\"1.0\"?>\r\n\r\n"
                               "<Root xmlns=\"urn:example\" "
                               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                               "xsi:schemaLocation=\"urn:example Root.xsd\">\r\n"
                               "<Group name=\"a b\" path=\"/srv/x>y\">\r\n"
                               "<Item/>\r\n"
                               "</Group>\r\n"
                               "</Root>\r\n");
}

TEST_F(XmlTest, UnfinishedDocumentLeavesThePreviousOne)
{
    Put("<SchoolConfig>\r\n<SIS SISValue=\"old\"/>\r\n</SchoolConfig>\r\n");
    const std::string before = Get();
    {
        XMLWriter writer;
        writer.Begin(Spec(), "SchoolConfig", false);
        writer.StartElement("SIS");
        // Destroyed before End, as when an exception ends the run.
    }
    EXPECT_EQ(Get(), before);
    XMLWriter abandoned;
    abandoned.Begin(Spec(), "SchoolConfig", false);
    abandoned.Abandon();
    EXPECT_EQ(Get(), before);
}

TEST_F(XmlTest, ReaderQuotingRules)
{
    struct Case
    {
        const char* title;
        std::string document;
        std::vector<Element> elements;
    };
    const Case cases[] = {
        {"quoted value with a blank",
         "<R>\r\n<LastDSN LastDSNValue=\"My Data\"/>\r\n</R>\r\n",
         {{"LastDSN", {{"LastDSNValue", "My Data"}}}}},
        {"slash and bracket inside quotes",
         "<R>\r\n<GlobalFolder GlobalFolderValue=\"/srv/a b/>x\"/>\r\n</R>\r\n",
         {{"GlobalFolder", {{"GlobalFolderValue", "/srv/a b/>x"}}}}},
        {"two marks stand for one",
         "<R>\r\n<Q V=\"say \"\"hi\"\"\"/>\r\n</R>\r\n",
         {{"Q", {{"V", "say \"hi\""}}}}},
        {"empty value", "<R>\r\n<SIS SISValue=\"\"/>\r\n</R>\r\n", {{"SIS", {{"SISValue", ""}}}}},
        {"unquoted value ends at slash", "<R>\r\n<A v=abc/>\r\n</R>\r\n", {{"A", {{"v", "abc"}}}}},
        {"several attributes and extra blanks",
         "<R>\r\n<A  one=\"1\"   two=2 three=\"3\" />\r\n</R>\r\n",
         {{"A", {{"one", "1"}, {"two", "2"}, {"three", "3"}}}}},
        {"element without attributes",
         "<R>\r\n<Group>\r\n<Item/>\r\n</Group>\r\n</R>\r\n",
         {{"Group", {}}, {"Item", {}}}},
        {"declaration and end tags are passed over",
         "<?xml version=\"1.0\"?>\r\n\r\n<R>\r\n</X>\r\n<A a=\"1\"/>\n<B b=\"2\"/>\r</R>",
         {{"A", {{"a", "1"}}}, {"B", {{"b", "2"}}}}},
        {"element spread over two lines loses its attributes",
         "<R>\r\n<SIS\r\n SISValue=\"x\"/>\r\n<LastDSN LastDSNValue=\"d\"/>\r\n</R>\r\n",
         {{"SIS", {}}, {"LastDSN", {{"LastDSNValue", "d"}}}}},
        {"a lone quotation mark spoils only its own line",
         "<R>\r\n<A v=\"a\"b\"/>\r\n<B v=\"ok\"/>\r\n</R>\r\n",
         {{"A", {{"v", "ab/>"}}}, {"B", {{"v", "ok"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Put(c.document);
        XMLReader reader;
        ASSERT_TRUE(reader.Open(Spec(), "R"));
        EXPECT_EQ(ReadElements(reader), c.elements);
        reader.Close();
    }
}

TEST_F(XmlTest, OpenChecksTheRoot)
{
    struct Case
    {
        const char* title;
        std::string document;
        const char* root;
        bool opens;
        std::size_t elements;
    };
    const Case cases[] = {
        {"expected root", "<SchoolConfig>\r\n<SIS SISValue=\"\"/>\r\n</SchoolConfig>\r\n", "SchoolConfig",
         true, 1},
        {"root after a declaration",
         "<?xml version=\"1.0\"?>\r\n\r\n<SchoolConfig>\r\n<SIS SISValue=\"\"/>\r\n", "SchoolConfig", true,
         1},
        {"other root", "<Other>\r\n<SIS SISValue=\"\"/>\r\n</Other>\r\n", "SchoolConfig", false, 0},
        {"root differs in case", "<schoolconfig>\r\n<SIS SISValue=\"\"/>\r\n", "SchoolConfig", false, 0},
        {"root name is a prefix", "<SchoolConfigX>\r\n<SIS SISValue=\"\"/>\r\n", "SchoolConfig", false, 0},
        {"empty file", "", "SchoolConfig", false, 0},
        {"no root asked for", "<Other>\r\n<SIS SISValue=\"\"/>\r\n", "", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Put(c.document);
        XMLReader reader;
        EXPECT_EQ(reader.Open(Spec(), c.root), c.opens);
        EXPECT_EQ(ReadElements(reader).size(), c.elements);
    }
}

// Only a regular file is read: anything else in its place would block, never end or be created.
TEST_F(XmlTest, OpenReadsOnlyRegularFiles)
{
    struct Case
    {
        const char* title;
        const char* name;
        std::function<void(const std::string& path)> make; // null: nothing at all
        bool throws;
        const char* createdTarget; // must still not exist afterwards; nullptr: none
    };
    const Case cases[] = {
        {"missing file and folder", "sub/SchoolConfig.xml", nullptr, false, nullptr},
        {"dangling link", "SchoolConfig.xml",
         [this](const std::string& path) {
             ASSERT_EQ(::symlink(Path("target.xml").c_str(), path.c_str()), 0);
         },
         false, "target.xml"},
        {"pipe", "SchoolConfig.xml",
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, true, nullptr},
        {"link to an endless device", "SchoolConfig.xml",
         [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, true, nullptr},
        {"folder", "SchoolConfig.xml",
         [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }, true, nullptr},
        {"one byte over the limit", "SchoolConfig.xml",
         [](const std::string& path) {
             foundation_test::TempFolderTest::Put(path, "<SchoolConfig>\r\n");
             ASSERT_EQ(::truncate(path.c_str(), XMLReader::MaxBytes + 1), 0);
         },
         true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string path = Path(c.name);
        ::unlink(path.c_str());
        ::rmdir(path.c_str());
        if (c.make)
            c.make(path);
        XMLReader reader;
        if (c.throws) {
            EXPECT_THROW(reader.Open(Spec(c.name), "SchoolConfig"), XException);
        } else {
            EXPECT_FALSE(reader.Open(Spec(c.name), "SchoolConfig"));
        }
        XString name;
        EXPECT_FALSE(reader.NextElement(name));
        struct stat info = {};
        // Nothing is created where nothing was; what was there stays.
        EXPECT_EQ(::lstat(path.c_str(), &info) == 0, static_cast<bool>(c.make));
        if (c.createdTarget != nullptr) {
            EXPECT_NE(::access(Path(c.createdTarget).c_str(), F_OK), 0);
        }
    }
}

TEST_F(XmlTest, FileAtTheLimitIsRead)
{
    Put("<SchoolConfig>\r\n<SIS SISValue=\"x\"/>\r\n");
    ASSERT_EQ(::truncate(Path("SchoolConfig.xml").c_str(), XMLReader::MaxBytes), 0);
    XMLReader reader;
    ASSERT_TRUE(reader.Open(Spec(), "SchoolConfig"));
    XString name;
    ASSERT_TRUE(reader.NextElement(name));
    EXPECT_EQ(std::string(name.c_str()), "SIS");
}

TEST_F(XmlTest, WrittenValuesReadBack)
{
    const std::vector<std::pair<std::string, std::string>> values = {
        {"SIS", ""},
        {"LastDSN", "My Data"},
        {"GlobalFolder", "/srv/share/global/"},
        {"UpdateDateTime", "01-Mar-2015 9:14:07"},
        {"Odd", "caf\xE9 <x> a/b"},
        {"Quote", "a\"b"},
        {"QuoteAndTag", "x\"/>"},
    };
    XMLWriter writer;
    writer.Begin(Spec(), "SchoolConfig", false);
    for (const auto& [element, value] : values) {
        writer.StartElement(element.c_str());
        writer.Attribute((element + "Value").c_str(), value.c_str());
        writer.CloseStartTag(true);
    }
    writer.End("SchoolConfig");

    XMLReader reader;
    ASSERT_TRUE(reader.Open(Spec(), "SchoolConfig"));
    const std::vector<Element> read = ReadElements(reader);
    ASSERT_EQ(read.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i].first);
        EXPECT_EQ(read[i].name, values[i].first);
        ASSERT_EQ(read[i].attributes.size(), 1u);
        EXPECT_EQ(read[i].attributes[0].first, values[i].first + "Value");
        EXPECT_EQ(read[i].attributes[0].second, values[i].second);
    }
}

// A line break in a value would start a line the next run reads as a stored element of its own.
TEST_F(XmlTest, LineBreakInValueForgesNoElement)
{
    XMLWriter writer;
    writer.Begin(Spec(), "SchoolConfig", false);
    writer.StartElement("LastSchoolNumber");
    writer.Attribute("LastSchoolNumberValue", "1\"/>\r\n<OverlapInDays OverlapValue=\"-5");
    writer.CloseStartTag(true);
    writer.End("SchoolConfig");
    EXPECT_EQ(Get(), "<SchoolConfig>\r\n<LastSchoolNumber LastSchoolNumberValue=\"1\"\"/>  <OverlapInDays "
                     "OverlapValue=\"\"-5\"/>\r\n</SchoolConfig>\r\n");

    XMLReader reader;
    ASSERT_TRUE(reader.Open(Spec(), "SchoolConfig"));
    const std::vector<Element> read = ReadElements(reader);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, "LastSchoolNumber");
    ASSERT_EQ(read[0].attributes.size(), 1u);
    EXPECT_EQ(read[0].attributes[0].second, "1\"/>  <OverlapInDays OverlapValue=\"-5");
}

} // namespace
