#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "quenor/inspect/snapshot.hpp"
#include "quenor/json/json.hpp"

namespace quenor::inspect {
namespace {

// The file of one driver, no tasks and a failed connections query.
const std::string EXAMPLE_FILE =
    "{\n"
    "  \"format\": \"quenor-inspect/1\",\n"
    "  \"taken_unix\": 1763400000,\n"
    "  \"categories\": {\n"
    "    \"drivers\": [\n"
    "      {\n"
    "        \"key\": \"Example\",\n"
    "        \"attrs\": {\n"
    "          \"Name\": \"Example\",\n"
    "          \"PathName\": \"\",\n"
    "          \"StartMode\": \"Manual\",\n"
    "          \"State\": \"Stopped\"\n"
    "        }\n"
    "      }\n"
    "    ],\n"
    "    \"tasks\": []\n"
    "  },\n"
    "  \"errors\": {\n"
    "    \"connections\": \"JSON inv\xC3\xA1lido: expected value at line 1 column 1\"\n"
    "  }\n"
    "}";

Snapshot example() {
    Snapshot s;
    s.format = FORMAT_ID;
    s.taken_unix = 1763400000;
    s.categories["drivers"] = {Item{
        "Example", {{"Name", "Example"}, {"PathName", ""}, {"StartMode", "Manual"}, {"State", "Stopped"}}}};
    s.categories["tasks"] = {};
    s.errors["connections"] = "JSON inv\xC3\xA1lido: expected value at line 1 column 1";
    return s;
}

std::string read_error(std::string_view text) {
    auto s = read_snapshot(text);
    return s ? std::string("read") : s.error().text();
}

TEST(SnapshotText, ExampleLayout) {
    EXPECT_EQ(snapshot_text(example()), EXAMPLE_FILE);
    auto back = read_snapshot(EXAMPLE_FILE);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, example());
}

TEST(SnapshotText, EmptySnapshotIsFiveLines) {
    Snapshot s;
    s.format = FORMAT_ID;
    s.taken_unix = 0;
    EXPECT_EQ(snapshot_text(s), "{\n"
                                "  \"format\": \"quenor-inspect/1\",\n"
                                "  \"taken_unix\": 0,\n"
                                "  \"categories\": {},\n"
                                "  \"errors\": {}\n"
                                "}");
}

TEST(SnapshotText, EscapesAndRoundTrip) {
    Snapshot s;
    s.format = "other/9";
    s.taken_unix = 18446744073709551615u;
    Item item{"k\x01|/", {{"A", "q\"b\\t\t\xC3\xA9\x7F"}, {"B", ""}}};
    s.categories["a"] = {item, item, Item{"", {}}}; // equal items stay, in order
    s.errors["a"] = "also failed\r\n";
    std::string text = snapshot_text(s);
    EXPECT_NE(text.find(R"("A": "q\"b\\t\t)"
                        "\xC3\xA9\x7F\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("key": "k\u0001|/")"), std::string::npos) << text;
    auto back = read_snapshot(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, s);
}

TEST(SnapshotText, ItemCompactForm) {
    std::string out;
    write_item_json(out, Item{"k", {{"A", "1"}}});
    out += ' ';
    write_item_json(out, Item{"\"", {}});
    EXPECT_EQ(out, R"({"key":"k","attrs":{"A":"1"}} {"key":"\"","attrs":{}})");
}

TEST(SnapshotRead, OtherLayoutsReadTheSame) {
    const Snapshot want = example();
    const char* texts[] = {
        // Members in another order, extra members at every level, other white space.
        R"({"errors":{"connections":"JSON inválido: expected value at line 1 column 1"},"extra":[{"deep":[[{"\ud800":1e999}]]}],)"
        R"("categories":{"tasks":[],"drivers":[{"attrs":{"State":"Stopped","StartMode":"Manual","PathName":"","Name":"Example"},)"
        R"("more":{"x":"\udc00"},"key":"Example"}]},"taken_unix" : 1763400000,"format":"quenor-inspect/1"})",
        // Positional forms, also for items.
        "\t[\"quenor-inspect/"
        "1\",1763400000,{\"drivers\":[[\"Example\",{\"Name\":\"Example\",\"PathName\":\"\","
        "\"StartMode\":\"Manual\",\"State\":\"Stopped\"}]],\"tasks\":[]},"
        "{\"connections\":\"JSON inv\\u00e1lido: expected value at line 1 column 1\"}]\r\n",
        // A repeated category, error or attribute keeps its later value.
        R"({"format":"quenor-inspect/1","taken_unix":1763400000,"categories":{"drivers":[],"tasks":[{"key":"t","attrs":{}}],)"
        R"("drivers":[{"key":"Example","attrs":{"Name":"x","PathName":"","StartMode":"Manual","State":"Stopped","Name":"Example"}}],)"
        R"("tasks":[]},"errors":{"connections":"first","connections":"JSON inválido: expected value at line 1 column 1"}})",
    };
    for (const char* text : texts) {
        auto s = read_snapshot(text);
        ASSERT_TRUE(s) << s.error().text() << "\n" << text;
        EXPECT_EQ(*s, want) << text;
    }
}

TEST(SnapshotRead, Errors) {
    const std::string head = R"({"format":"f","taken_unix":)";
    const std::pair<std::string, std::string> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"x", "expected value at line 1 column 1"},
        {"null", "invalid type: null, expected struct Snapshot at line 1 column 4"},
        {"{}", "missing field `format` at line 1 column 2"},
        {"[]", "invalid length 0, expected struct Snapshot with 4 elements at line 1 column 2"},
        {EXAMPLE_FILE + "\nx", "trailing characters at line 22 column 1"},
        {"\xEF\xBB\xBF" + EXAMPLE_FILE, "expected value at line 1 column 1"},
        {" \"snap\"", "invalid type: string \"snap\", expected struct Snapshot at line 1 column 7"},
        {head + "-1}", "invalid value: integer `-1`, expected u64 at line 1 column 29"},
        {head + "1.5}", "invalid type: floating point `1.5`, expected u64 at line 1 column 30"},
        {head + "18446744073709551616}",
         "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 47"},
        {head + "\"1\"}", "invalid type: string \"1\", expected u64 at line 1 column 30"},
        {head + "1}", "missing field `categories` at line 1 column 29"},
        {head + "1,\"categories\":[]}", "invalid type: sequence, expected a map at line 1 column 42"},
        {head + "1,\"categories\":{\"a\":{}}}", "invalid type: map, expected a sequence at line 1 column 47"},
        {head + "1,\"categories\":{\"a\":[5]}}",
         "invalid type: integer `5`, expected struct Item at line 1 column 49"},
        {head + "1,\"categories\":{\"a\":[{\"attrs\":{}}]}}", "missing field `key` at line 1 column 60"},
        {head + "1,\"categories\":{\"a\":[{}]}}", "missing field `key` at line 1 column 50"},
        {head + "1,\"categories\":{\"a\":[{\"key\":\"k\"}]}}", "missing field `attrs` at line 1 column 59"},
        {head + "1,\"categories\":{\"a\":[{\"key\":\"k\",\"key\":\"k\"}]}}",
         "duplicate field `key` at line 1 column 64"},
        {head + "1,\"categories\":{\"a\":[[\"k\"]]}}",
         "invalid length 1, expected struct Item with 2 elements at line 1 column 53"},
        {head + "1,\"categories\":{\"a\":[[\"k\",{},3]]}}", "trailing characters at line 1 column 57"},
        {head + "1,\"categories\":{\"a\":[{\"key\":\"k\",\"attrs\":{\"A\":null}}]}}",
         "invalid type: null, expected a string at line 1 column 76"},
        {head + "1,\"categories\":{},\"errors\":{\"a\":true}}",
         "invalid type: boolean `true`, expected a string at line 1 column 63"},
        {head + "1,\"categories\":{},\"errors\":{}}", "read"},
        {head + "1,\"categories\":{},\"errors\":{},\"format\":\"g\"}",
         "duplicate field `format` at line 1 column 65"},
        {R"(["f",1,{},{},0])", "trailing characters at line 1 column 14"},
        {R"(["f",1,{}])", "invalid length 3, expected struct Snapshot with 4 elements at line 1 column 10"},
        {R"({"format":"f","taken_unix":1,"categories":{},"errors":{})",
         "EOF while parsing an object at line 1 column 56"},
        // Held strings must be valid text; skipped ones need only valid escapes.
        {"{\"format\":\"\xFF\"}", "invalid unicode code point at line 1 column 13"},
        {"{\"format\":\"\\ud800\"}", "unexpected end of hex escape at line 1 column 18"},
        {"{\"\xC3\":1}", "invalid unicode code point at line 1 column 4"},
        {"{\"skipped\":\"\xFF\\udc00\",\"format\":\"\\x\"}", "invalid escape at line 1 column 33"},
        {"{\"skipped\":\"\\u00G0\"}", "invalid escape at line 1 column 17"},
        {"{\"skipped\":1e999,\"format\":5}",
         "invalid type: integer `5`, expected a string at line 1 column 27"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(read_error(text), expected) << text;
    }
}

// A file cut short gets the text of the place where it ends, from the document tree and the
// snapshot reader alike: at the top, in the place of an item and in a skipped member. The
// containers hold only what an item may hold, so that every piece fits every place.
TEST(SnapshotRead, FilesCutShort) {
    struct Cut {
        std::string_view piece;
        std::string_view text;
        std::size_t column; // within the piece
    };
    const Cut cuts[] = {
        {"-", "invalid number", 1},
        {"1.", "invalid number", 2},
        {"1e", "invalid number", 2},
        {"1e+", "invalid number", 3},
        {"-2.5E-", "invalid number", 6},
        {"t", "expected ident", 1},
        {"nu", "expected ident", 2},
        {"fals", "expected ident", 4},
        {R"("\u)", "EOF while parsing a string", 3},
        {R"("\u12)", "EOF while parsing a string", 5},
        {R"("\ud83d\ude0)", "EOF while parsing a string", 12},
        {R"("\u")", "invalid escape", 4},
        {R"("\uG1)", "invalid escape", 4},
        {R"({"key":"",)", "EOF while parsing an object", 10},
        {R"({"key":)", "EOF while parsing a value", 7},
        {R"(["",)", "EOF while parsing a value", 4},
    };
    const std::string_view places[] = {"", R"({"categories":{"c":[)", R"({"skipped":)"};
    for (const Cut& cut : cuts) {
        for (std::string_view place : places) {
            const std::string text = std::string(place) + std::string(cut.piece);
            const std::string expected =
                std::string(cut.text) + " at line 1 column " + std::to_string(place.size() + cut.column);
            auto doc = json::parse(text);
            EXPECT_EQ(doc ? std::string("read") : doc.error().text(), expected) << text;
            EXPECT_EQ(read_error(text), expected) << text;
        }
    }
}

class SnapshotFile : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() /
            ("snapshot-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

TEST_F(SnapshotFile, SavedFileLoadsBack) {
    const std::string file = path("snap.json");
    {
        std::ofstream old(file, std::ios::binary);
        old << std::string(5000, 'z');
    }
    ASSERT_TRUE(save_snapshot(example(), file));
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), EXAMPLE_FILE);
    auto loaded = load_snapshot(file);
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(*loaded, example());
    // The new file took the old one's place: nothing else is left beside it.
    auto entries = std::filesystem::directory_iterator(dir_);
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);
}

// A file written in many pieces as it is made holds the text, byte for byte.
TEST_F(SnapshotFile, LargeFileIsTheText) {
    Snapshot large = example();
    for (int i = 0; i < 3000; ++i) {
        large.categories["processes"].push_back(Item{
            "p" + std::to_string(i), {{"CommandLine", std::string(static_cast<std::size_t>(i % 200), 'c')}}});
    }
    const std::string file = path("large.json");
    ASSERT_TRUE(save_snapshot(large, file));
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = snapshot_text(large);
    EXPECT_GT(text.size(), 4u * 65536);
    EXPECT_TRUE(content.str() == text);
}

TEST_F(SnapshotFile, NullDeviceTakesTheText) {
#ifdef _WIN32
    EXPECT_TRUE(save_snapshot(example(), "NUL"));
#else
    EXPECT_TRUE(save_snapshot(example(), "/dev/null"));
#endif
}

TEST_F(SnapshotFile, FailuresCarryTheirTexts) {
#ifdef _WIN32
    const std::string missing_dir_code = " (os error 3)";
    const std::string directory_code = " (os error 5)";
#else
    const std::string missing_dir_code = " (os error 2)";
    const std::string directory_code = " (os error 21)";
#endif
    auto missing = load_snapshot(path("missing.json"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().text().ends_with(" (os error 2)")) << missing.error().text();

    const std::string nested = path("no-such-dir/out.json");
    auto saved = save_snapshot(example(), nested);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().text().ends_with(missing_dir_code)) << saved.error().text();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "no-such-dir"));

    auto onto_directory = save_snapshot(example(), dir_.string());
    ASSERT_FALSE(onto_directory);
    EXPECT_TRUE(onto_directory.error().text().ends_with(directory_code)) << onto_directory.error().text();
    EXPECT_TRUE(std::filesystem::is_empty(dir_));

    const std::string empty = path("empty.json");
    std::ofstream(empty, std::ios::binary).close();
    auto read = load_snapshot(empty);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "EOF while parsing a value at line 1 column 0");
}

} // namespace
} // namespace quenor::inspect
