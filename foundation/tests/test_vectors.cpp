#include "foundation/xbuffer.h"
#include "foundation/xstring.h"
#include "foundation/xvector.h"
#include "foundation/xversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Joined(const XVector<XString>& v)
{
    std::string out;
    for (const XString* s : v) {
        out += s->c_str();
        out += ' ';
    }
    return out;
}

TEST(XVectorSorted, EqualElementsKeepInsertionOrder)
{
    XString b1("b"), a("a"), b2("b"), c("c");
    XVector<XString> v(4, XStringCompare);
    for (XString* s : {&b1, &a, &b2, &c}) {
        v.Add(s);
    }
    EXPECT_EQ(Joined(v), "a b b c ");
    EXPECT_EQ(v.At(1), &b1);
    EXPECT_EQ(v.At(2), &b2);
}

// Random-looking insertion orders must come out sorted, with equal keys in arrival order.
TEST(XVectorSorted, InsertOrderMatchesStableSort)
{
    const std::vector<std::vector<std::string>> inputs = {
        {},
        {"m"},
        {"d", "c", "b", "a"},
        {"a", "b", "c", "d"},
        {"k", "a", "k", "z", "a", "k", "m", "b", "z", "a"},
        {"x", "x", "x", "y", "w", "x"},
        {"\xe9t\xe9", "ete", "Ete", "\x80", "zz"},
    };
    for (const auto& input : inputs) {
        std::vector<std::unique_ptr<XString>> store;
        XVector<XString> v(3, XStringCompare);
        for (const auto& s : input) {
            store.push_back(std::make_unique<XString>(s.c_str()));
            v.Add(store.back().get());
        }
        std::vector<XString*> expected;
        for (auto& p : store) {
            expected.push_back(p.get());
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const XString* l, const XString* r) { return l->Compare(*r) < 0; });
        ASSERT_EQ(v.Count(), static_cast<int>(expected.size()));
        for (int i = 0; i < v.Count(); ++i) {
            EXPECT_EQ(v.At(i), expected[i]) << "input size " << input.size() << " index " << i;
        }
    }
}

TEST(XVectorSorted, FindByBinarySearch)
{
    std::vector<std::unique_ptr<XString>> store;
    XVector<XString> v(2, XStringCompare);
    for (const char* s : {"d", "b", "f", "a", "c", "e"}) {
        store.push_back(std::make_unique<XString>(s));
        v.Add(store.back().get());
    }
    const XString probe("c");
    int index = -5;
    XString* found = v.Find(&probe, &index);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, "c");
    EXPECT_EQ(index, 2);
    const XString missing("cc");
    EXPECT_EQ(v.Find(&missing, &index), nullptr);
    EXPECT_GE(index, 0);
    EXPECT_LT(index, v.Count());
    // Removing by value on a sorted vector goes through the search, not identity.
    XString* removed = v.Remove(&probe);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(*removed, "c");
    EXPECT_EQ(Joined(v), "a b d e f ");
    EXPECT_EQ(v.Remove(&probe), nullptr);
}

TEST(XVectorSorted, FindOrAddReturnsExisting)
{
    XOwningVector<XString> v(4, XStringCompare);
    XString* first = v.FindOrAdd(std::make_unique<XString>("k"));
    XString* again = v.FindOrAdd(std::make_unique<XString>("k"));
    XString* other = v.FindOrAdd(std::make_unique<XString>("j"));
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(v.Count(), 2);
    EXPECT_EQ(*v.At(0), "j");
}

TEST(XVectorUnsorted, AppendInsertRemoveByIdentity)
{
    XString a("a"), b("b"), c("c"), twin("a");
    XVector<XString> v(2);
    v.Add(&a);
    v.Add(&c);
    v.Insert(&b, 1);
    EXPECT_EQ(Joined(v), "a b c ");
    int index = 0;
    EXPECT_EQ(v.Find(&twin, &index), nullptr); // identity, not equality
    EXPECT_EQ(index, -1);
    EXPECT_EQ(v.Find(&c, &index), &c);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(v.Remove(&b), &b);
    EXPECT_EQ(Joined(v), "a c ");
    EXPECT_EQ(v.RemoveAt(5), nullptr);
    EXPECT_EQ(v.RemoveAt(0), &a);
    EXPECT_EQ(v.At(0), &c);
    EXPECT_EQ(v.At(1), nullptr);
    EXPECT_EQ(v.FindIf([](const XString& s) { return s == "c"; }, &index), &c);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(v.FindIf([](const XString& s) { return s == "q"; }), nullptr);
}

TEST(XVectorGrowth, GrowsAndShrinksByTheStep)
{
    std::vector<XString> store(12);
    XVector<XString> v(5);
    EXPECT_EQ(v.Capacity(), 0);
    struct Step
    {
        int count;
        int capacity;
    };
    // After each add.
    const Step adds[] = {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 10}, {7, 10}, {10, 10}, {11, 15}};
    int added = 0;
    for (const Step& s : adds) {
        while (added < s.count) {
            v.Add(&store[static_cast<std::size_t>(added++)]);
        }
        EXPECT_EQ(v.Capacity(), s.capacity) << "count " << s.count;
    }
    // After each remove: shrinks when count reaches capacity - growth.
    const Step removes[] = {{10, 10}, {9, 10}, {5, 5}, {1, 5}, {0, 0}};
    for (const Step& s : removes) {
        while (v.Count() > s.count) {
            v.RemoveAt(0);
        }
        EXPECT_EQ(v.Capacity(), s.capacity) << "count " << s.count;
    }
}

TEST(XVectorGrowth, ZeroGrowthBecomesOne)
{
    XString a, b;
    XVector<XString> v(0);
    EXPECT_EQ(v.Growth(), 1u);
    v.Add(&a);
    v.Add(&b);
    EXPECT_EQ(v.Capacity(), 2);
}

TEST(XVectorIteration, NextUntilNone)
{
    XString a("a"), b("b");
    XVector<XString> v;
    XVectorIterator<XString> empty(v);
    EXPECT_EQ(empty.Next(), nullptr);
    v.Add(&a);
    v.Add(&b);
    XVectorIterator<XString> it(v);
    EXPECT_EQ(it.Next(), &a);
    EXPECT_EQ(it.Next(), &b);
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.Next(), nullptr);
}

struct Tracked
{
    explicit Tracked(std::vector<int>& log, int id) : log_(log), id_(id) {}
    virtual ~Tracked() { log_.push_back(id_); }
    std::vector<int>& log_;
    int id_;
};

struct TrackedChild : Tracked
{
    TrackedChild(std::vector<int>& log, int id, std::vector<int>& childLog)
        : Tracked(log, id), childLog_(childLog)
    {
    }
    ~TrackedChild() override { childLog_.push_back(id_); }
    std::vector<int>& childLog_;
};

TEST(XVectorDestroy, PlainDestroyLeavesElements)
{
    std::vector<int> log;
    Tracked a(log, 1);
    XVector<Tracked> v;
    v.Add(&a);
    v.Destroy();
    EXPECT_EQ(v.Count(), 0);
    EXPECT_EQ(v.Capacity(), 0);
    EXPECT_TRUE(log.empty());
}

TEST(XVectorDestroy, OwningDestroyDeletesInOrderUntilEmptySlot)
{
    std::vector<int> log;
    std::vector<int> childLog;
    auto first = std::make_unique<Tracked>(log, 1);
    auto second = std::make_unique<TrackedChild>(log, 2, childLog);
    auto afterGap = std::make_unique<Tracked>(log, 3);
    XVector<Tracked> v;
    v.Add(first.release());
    v.Add(second.release());
    v.Add(nullptr);
    v.Add(afterGap.get()); // not reached: deletion stops at the empty slot
    v.DestroyOwning();
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(childLog, (std::vector<int>{2})); // through the virtual destructor
    EXPECT_EQ(v.Count(), 0);
}

TEST(XVectorDestroy, OwningVectorDeletesOnDestruction)
{
    std::vector<int> log;
    {
        XOwningVector<Tracked> v(2);
        v.Add(std::make_unique<Tracked>(log, 7));
        v.Add(std::make_unique<Tracked>(log, 8));
        v.Add(std::make_unique<Tracked>(log, 9));
        v.Erase(1);
        EXPECT_EQ(log, (std::vector<int>{8}));
        std::unique_ptr<Tracked> taken = v.Take(0);
        EXPECT_EQ(taken->id_, 7);
    }
    // taken goes first (declared last), then the vector deletes what it still holds
    EXPECT_EQ(log, (std::vector<int>{8, 7, 9}));
}

// --- XVersion --------------------------------------------------------------------------------

struct VersionCase
{
    const char* text;
    int parts;
    const char* formatted;
    uint32_t packed;
};

class XVersionTest : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(XVersionTest, ParseAndFormat)
{
    const VersionCase& c = GetParam();
    const XVersion v = XVersion::Parse(c.text);
    EXPECT_EQ(v.Value(), c.packed);
    EXPECT_EQ(v.Format(c.parts), c.formatted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XVersionTest,
    ::testing::Values(VersionCase{"7.2.3.0", 4, "7.2.3.0", (7u << 27) | (2u << 22) | (3u << 16)},
                      VersionCase{"7.5.0", 4, "7.5.0.0", (7u << 27) | (5u << 22)},
                      VersionCase{"7.5", 2, "7.5", (7u << 27) | (5u << 22)},
                      VersionCase{"1.2.3.4", 3, "1.2.3", (1u << 27) | (2u << 22) | (3u << 16) | 4u},
                      VersionCase{"31.31.63.65535", 4, "31.31.63.65535", 0xFFFFFFFFu},
                      // each part is masked to its bits
                      VersionCase{"33.32.64.65537", 4, "1.0.0.1", (1u << 27) | 1u},
                      VersionCase{"", 4, "0.0.0.0", 0u}, VersionCase{"x.2", 4, "0.2.0.0", 2u << 22},
                      VersionCase{"1.2.3.4.5", 4, "1.2.3.4", (1u << 27) | (2u << 22) | (3u << 16) | 4u}));

TEST(XVersionCompare, EqualityAndNone)
{
    EXPECT_TRUE(XVersion::Parse("7.5.0") == XVersion::Parse("7.5.0.0"));
    EXPECT_TRUE(XVersion::Parse("7.5.0") != XVersion::Parse("7.5.0.1"));
    EXPECT_TRUE(XVersion().IsNone());
    EXPECT_EQ(XVersion(7, 5, 0, 0), XVersion::Parse("7.5"));
}

// --- XBuffer ---------------------------------------------------------------------------------

TEST(XBufferTest, SizeIsLengthRoundedToGranule)
{
    XBuffer b(16);
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Data(), nullptr);
    struct Step
    {
        std::size_t length;
        std::size_t size;
    };
    for (const Step& s : {Step{1, 16}, Step{16, 16}, Step{17, 32}, Step{40, 48}, Step{3, 16}, Step{0, 0}}) {
        b.SetLength(s.length);
        EXPECT_EQ(b.Length(), s.length);
        EXPECT_EQ(b.Size(), s.size) << s.length;
    }
}

TEST(XBufferTest, KeepsBytesAcrossResizeAndCopies)
{
    const char bytes[] = "0123456789";
    XBuffer b(bytes, 10, 4);
    EXPECT_EQ(b.Size(), 12u);
    EXPECT_EQ(std::memcmp(b.Data(), bytes, 10), 0);
    b.SetLength(20);
    EXPECT_EQ(std::memcmp(b.Data(), bytes, 10), 0);
    EXPECT_EQ(b.Data()[15], 0);
    b.SetLength(3);
    XBuffer copy(b);
    EXPECT_EQ(copy.Length(), 3u);
    EXPECT_EQ(copy.Size(), 4u);
    EXPECT_EQ(std::memcmp(copy.Data(), "012", 3), 0);
    copy.Data()[0] = 'x';
    EXPECT_EQ(b.Data()[0], '0'); // deep copy
    // Growing inside the same block clears what an earlier, longer length left behind.
    b.SetLength(4);
    EXPECT_EQ(b.Data()[3], 0);
    b.Destroy();
    EXPECT_EQ(b.Length(), 0u);
    EXPECT_EQ(b.Size(), 0u);
}

TEST(XBufferTest, MovedFromBufferIsEmptyAndUsable)
{
    XBuffer from("abcdef", 6, 4);
    XBuffer to(std::move(from));
    EXPECT_EQ(std::memcmp(to.Data(), "abcdef", 6), 0);
    XBuffer assigned(2);
    assigned = std::move(to);
    EXPECT_EQ(assigned.Length(), 6u);
    EXPECT_EQ(assigned.Size(), 8u);
    for (XBuffer* moved : {&from, &to}) {
        EXPECT_EQ(moved->Data(), nullptr);
        EXPECT_EQ(moved->Length(), 0u);
        EXPECT_EQ(moved->Size(), 0u);
        moved->SetLength(3); // no length left over from the block it gave away
        ASSERT_NE(moved->Data(), nullptr);
        EXPECT_EQ(moved->Data()[2], 0);
    }
}

TEST(XBufferTest, ZeroGranuleIsOne)
{
    XBuffer b(0);
    b.SetLength(5);
    EXPECT_EQ(b.Size(), 5u);
}

} // namespace
