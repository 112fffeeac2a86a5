#include "quenor/brand/brand.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quenor::brand {
namespace {

std::size_t chars(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// BRAND_TOML with the first occurrence of `from` replaced by `to`.
std::string edited(std::string_view from, std::string_view to) {
    std::string text(BRAND_TOML);
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string read_failure(const std::string& text) {
    auto brand = read_brand(text);
    if (brand) {
        ADD_FAILURE() << "read succeeded:\n" << text;
        return {};
    }
    EXPECT_TRUE(brand.error().is_toml());
    return std::string(brand.error().text());
}

// The message line of a five-line report.
std::string message_of(const std::string& report) {
    std::string_view rest = report;
    rest.remove_suffix(rest.empty() ? 0 : 1);
    return std::string(rest.substr(rest.rfind('\n') + 1));
}

TEST(BrandText, ShippedLayout) {
    EXPECT_EQ(BRAND_TOML.size(), 1518u);
    EXPECT_EQ(std::count(BRAND_TOML.begin(), BRAND_TOML.end(), '\n'), 30);
    EXPECT_EQ(BRAND_TOML.back(), '\n');
    EXPECT_NE(BRAND_TOML.substr(0, 3), "\xEF\xBB\xBF");
    for (std::string_view line : {"slug = \"quenor\"", "data_dir = \"Quenor\""}) {
        const std::size_t start = BRAND_TOML.find(line);
        ASSERT_NE(start, std::string_view::npos);
        EXPECT_EQ(BRAND_TOML.find('#', start) - start + 1, 28u) << line;
    }
}

TEST(BrandText, ShippedValues) {
    auto brand = load_brand();
    ASSERT_TRUE(brand) << brand.error().text();
    EXPECT_EQ(brand->product.name, "Quenor");
    EXPECT_EQ(brand->product.slug, "quenor");
    EXPECT_EQ(brand->windows.service_name, "QuenorSvc");
    EXPECT_EQ(brand->windows.service_display, "Quenor Protection Service");
    EXPECT_EQ(brand->windows.pipe_name, "quenor-ipc");
    EXPECT_EQ(brand->windows.registry_root, "SOFTWARE\\Quenor");
    EXPECT_EQ(brand->windows.data_dir, "Quenor");
    EXPECT_EQ(brand->support.samples_password.size(), 5u);
    EXPECT_EQ(brand->urls.support, "mailto:" + brand->support.email);
    EXPECT_EQ(brand->urls.update_base.substr(0, 8), "https://");
    EXPECT_TRUE(brand->urls.update_base.ends_with("/quenor"));
    EXPECT_TRUE(brand->urls.edge_extension_url.ends_with("/addons/detail/" + brand->urls.edge_extension_id));
    EXPECT_TRUE(std::all_of(brand->urls.edge_extension_id.begin(), brand->urls.edge_extension_id.end(),
                            [](char c) { return c >= 'a' && c <= 'p'; }));
    EXPECT_EQ(brand->support.telegram.substr(0, 14), std::string(CHAT_LINK_PREFIX) + "+");

    const struct {
        const std::string& value;
        std::size_t characters;
        std::size_t bytes;
    } lengths[] = {
        {brand->product.vendor, 18, 20},
        {brand->product.copyright, 76, 81},
        {brand->windows.registry_root, 15, 15},
        {brand->urls.update_base, 34, 34},
        {brand->urls.support, 27, 27},
        {brand->urls.edge_extension_id, 32, 32},
        {brand->urls.edge_extension_url, 82, 82},
        {brand->support.email, 20, 20},
        {brand->support.samples_email, 18, 18},
        {brand->support.telegram, 30, 30},
    };
    for (const auto& expected : lengths) {
        EXPECT_EQ(chars(expected.value), expected.characters) << expected.value;
        EXPECT_EQ(expected.value.size(), expected.bytes) << expected.value;
    }
}

TEST(BrandReading, EditsThatReadLikeTheShippedText) {
    const auto shipped = read_brand(BRAND_TOML);
    ASSERT_TRUE(shipped);
    const std::string cases[] = {
        "extra = 1\n" + std::string(BRAND_TOML),
        edited("[urls]", "[otra]\nx = [1, {y = 2}]\n\n[urls]"),
        std::string(BRAND_TOML) + "[zzz.deep]\nv = 1979-05-27\n",
        edited("[product]\nname = \"Quenor\"\nslug = \"quenor\"",
               "[product]\nslug = \"quenor\"\nname = \"Quenor\""),
    };
    for (const auto& text : cases) {
        auto brand = read_brand(text);
        ASSERT_TRUE(brand) << brand.error().text();
        EXPECT_EQ(brand->product.name, shipped->product.name);
        EXPECT_EQ(brand->windows.pipe_name, "quenor-ipc");
        EXPECT_EQ(brand->support.telegram, shipped->support.telegram);
    }
}

TEST(BrandReading, OtherFormsOfRecordsAndStrings) {
    // A positional record, a dotted-key table, an inline table and all four string forms.
    const std::string text =
        "product = [\"Quenor\", \"quenor\", \"V\", \"C\", \"ignored\"]\n"
        "windows.service_name = \"QuenorSvc\"\n"
        "windows.service_display = \"S\"\n"
        "windows.pipe_name = '''quenor-ipc'''\n"
        "windows.registry_root = 'SOFTWARE\\Quenor'\n"
        "windows.data_dir = \"\"\"\nQuenor\"\"\"\n"
        "support = { email = \"a@b.c\", samples_email = \"d@e.f\", samples_password = \"p\", "
        "telegram = \"https://t.me/x\" }\n"
        "[urls]\n"
        "update_base = \"u\"\n"
        "support = \"s\"\n"
        "edge_extension_id = \"i\"\n"
        "edge_extension_url = \"e\"\n";
    auto brand = read_brand(text);
    ASSERT_TRUE(brand) << brand.error().text();
    EXPECT_EQ(brand->product.name, "Quenor");
    EXPECT_EQ(brand->product.copyright, "C");
    EXPECT_EQ(brand->windows.pipe_name, "quenor-ipc");
    EXPECT_EQ(brand->windows.registry_root, "SOFTWARE\\Quenor");
    EXPECT_EQ(brand->windows.data_dir, "Quenor");
    EXPECT_EQ(brand->urls.support, "s");
    EXPECT_EQ(brand->support.samples_password, "p");
    EXPECT_TRUE(brand->validate());

    auto spaced = read_brand(edited("name = \"Quenor\"", "name = \" Quenor \""));
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->product.name, " Quenor ");
    EXPECT_TRUE(spaced->validate());

    auto dotted = read_brand(edited("[windows]\nservice_name", "[windows]\nx.y = 1\nservice_name"));
    ASSERT_FALSE(dotted);
    EXPECT_EQ(message_of(std::string(dotted.error().text())),
              "unexpected keys in table: x, available keys: service_name, service_display, pipe_name, "
              "registry_root, data_dir");
}

TEST(BrandReading, FullReports) {
    const struct {
        std::string text;
        std::string report;
    } cases[] = {
        {edited("support = \"mailto:ayuda@ferrer.example\"\n", ""), "TOML parse error at line 18, column 1\n"
                                                                    "   |\n"
                                                                    "18 | [urls]\n"
                                                                    "   | ^^^^^^\n"
                                                                    "missing field `support`\n"},
        {edited("pipe_name = \"quenor-ipc\"", "pipe_name = 10"),
         "TOML parse error at line 14, column 13\n"
         "   |\n"
         "14 | pipe_name = 10\n"
         "   |             ^^\n"
         "invalid type: integer `10`, expected a string\n"},
        {std::string(BRAND_TOML.substr(0, BRAND_TOML.find("# Sección"))), "missing field `support`\n"},
        // Columns count characters: five two-byte letters stand before the stray "x".
        {edited("Peña\"\n", "Peña\" x\n"),
         "TOML parse error at line 8, column 31\n"
         "  |\n"
         "8 | vendor = \"Julián Ferrer Peña\" x\n"
         "  |                               ^\n"
         "Error while parsing key-value pair: expected a comment or whitespace, saw 'x'\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_failure(c.text), c.report);
    }
}

TEST(BrandReading, FailureMessages) {
    const std::string without_windows = [] {
        std::string text(BRAND_TOML);
        const auto begin = text.find("[windows]");
        text.erase(begin, text.find("[urls]") - begin);
        return text;
    }();
    const std::string product_array = [](std::string_view elements) {
        std::string text(BRAND_TOML);
        const auto begin = text.find("[product]");
        text.erase(begin, text.find("[windows]") - begin);
        return "product = " + std::string(elements) + "\n" + text;
    }("[\"Quenor\"]");

    const struct {
        std::string text;
        std::string message;
        std::size_t line;
    } cases[] = {
        {edited("pipe_name = \"quenor-ipc\"\n", "pipe_name = \"quenor-ipc\"\npipe = \"x\"\n"),
         "unexpected keys in table: pipe, available keys: service_name, service_display, pipe_name, "
         "registry_root, data_dir",
         15},
        // Foreign keys are listed in the order of the text, not by name.
        {edited("[urls]\n", "[urls]\nzeta = 1\nalpha = 2\n"),
         "unexpected keys in table: zeta, alpha, available keys: update_base, support, edge_extension_id, "
         "edge_extension_url",
         19},
        {"windows = 5\n" + without_windows, "invalid type: integer `5`, expected struct Windows", 1},
        {"windows = \"w\"\n" + without_windows, "invalid type: string \"w\", expected struct Windows", 1},
        {"windows = true\n" + without_windows, "invalid type: boolean `true`, expected struct Windows", 1},
        {"windows = 1.5\n" + without_windows, "invalid type: floating point `1.5`, expected struct Windows",
         1},
        {"windows = 1979-05-27T07:32:00Z\n" + without_windows, "missing field `service_name`", 1},
        {product_array, "invalid length 1, expected struct Product with 4 elements", 1},
        {"product = [\"a\", 2, \"c\", \"d\"]\n" + product_array.substr(product_array.find('\n') + 1),
         "invalid type: integer `2`, expected a string", 1},
        {edited("[product]", "[[product]]"), "invalid type: map, expected a string", 5},
        {edited("name = \"Quenor\"", "name = { a = \"x\" }"), "invalid type: map, expected a string", 6},
        {edited("name = \"Quenor\"", "name = [\"Quenor\"]"), "invalid type: sequence, expected a string", 6},
        {edited("name = \"Quenor\"", "name = 1979-05-27"), "invalid type: map, expected a string", 6},
        {edited("name = \"Quenor\"\n", ""), "missing field `name`", 5},
    };
    for (const auto& c : cases) {
        const std::string report = read_failure(c.text);
        EXPECT_EQ(message_of(report), c.message) << report;
        EXPECT_TRUE(report.starts_with("TOML parse error at line " + std::to_string(c.line) + ","))
            << c.message << "\n"
            << report;
    }
}

TEST(BrandReading, DuplicatesAreTheReadersReport) {
    for (const std::string& text : {std::string(BRAND_TOML) + "[product]\n", edited("[urls]", "[windows]"),
                                    edited("slug = \"quenor\"", "slug = \"quenor\"\nname = \"Q\"")}) {
        const std::string report = read_failure(text);
        EXPECT_TRUE(report.starts_with("TOML parse error at line ")) << report;
        EXPECT_NE(report.find("redefine"), std::string::npos) << report;
    }
}

TEST(BrandValidation, RulesInOrder) {
    const auto shipped = read_brand(BRAND_TOML);
    ASSERT_TRUE(shipped);
    using Edit = std::function<void(Brand&)>;
    const struct {
        const char* what;
        Edit edit;
        std::optional<std::string_view> message;
    } cases[] = {
        {"shipped", [](Brand&) {}, std::nullopt},
        {"slug with capital", [](Brand& b) { b.product.slug = "Quenor"; }, SLUG_INVALID},
        {"slug with underscore", [](Brand& b) { b.product.slug = "que_nor"; }, SLUG_INVALID},
        {"slug with space", [](Brand& b) { b.product.slug = "que nor"; }, SLUG_INVALID},
        {"slug non-ASCII", [](Brand& b) { b.product.slug = "quenór"; }, SLUG_INVALID},
        {"slug empty", [](Brand& b) { b.product.slug.clear(); }, SLUG_INVALID},
        {"slug with digits and hyphen", [](Brand& b) { b.product.slug = "quenor-2"; }, std::nullopt},
        {"bad slug before empty name",
         [](Brand& b) {
             b.product.slug = "X";
             b.product.name.clear();
         },
         SLUG_INVALID},
        {"name of white space", [](Brand& b) { b.product.name = " \t\n\r\v\f"; }, NAME_EMPTY},
        {"name of no-break and ideographic spaces",
         [](Brand& b) { b.product.name = "\u00A0\u3000\u2028\u0085\u1680\u205F"; }, NAME_EMPTY},
        {"name around spaces", [](Brand& b) { b.product.name = "\u3000 Quenor\u00A0"; }, std::nullopt},
        {"name of a zero-width space", [](Brand& b) { b.product.name = "\u200B"; }, std::nullopt},
        {"name of invalid bytes", [](Brand& b) { b.product.name = " \xA0 "; }, std::nullopt},
        {"empty service name", [](Brand& b) { b.windows.service_name.clear(); }, SERVICE_OR_PIPE_EMPTY},
        {"empty pipe name", [](Brand& b) { b.windows.pipe_name.clear(); }, SERVICE_OR_PIPE_EMPTY},
        {"names of one space",
         [](Brand& b) {
             b.windows.service_name = " ";
             b.windows.pipe_name = " ";
         },
         std::nullopt},
        {"bad support email", [](Brand& b) { b.support.email = "ayuda"; }, EMAILS_INVALID},
        {"bad samples email", [](Brand& b) { b.support.samples_email = "lab@x"; }, EMAILS_INVALID},
        {"prefix alone", [](Brand& b) { b.support.telegram = "https://t.me/"; }, std::nullopt},
        {"all allowed characters", [](Brand& b) { b.support.telegram = "https://t.me/+aZ09_-/"; },
         std::nullopt},
        {"question mark", [](Brand& b) { b.support.telegram = "https://t.me/a?b"; }, TELEGRAM_INVALID},
        {"percent", [](Brand& b) { b.support.telegram = "https://t.me/a%20"; }, TELEGRAM_INVALID},
        {"12 bytes", [](Brand& b) { b.support.telegram = "https://t.me"; }, TELEGRAM_INVALID},
        {"capital prefix", [](Brand& b) { b.support.telegram = "HTTPS://T.ME/x"; }, TELEGRAM_INVALID},
        {"bad link before empty password",
         [](Brand& b) {
             b.support.telegram = "x";
             b.support.samples_password.clear();
         },
         TELEGRAM_INVALID},
        {"empty password", [](Brand& b) { b.support.samples_password.clear(); }, SAMPLES_PASSWORD_EMPTY},
        {"password of one space", [](Brand& b) { b.support.samples_password = " "; }, std::nullopt},
    };
    for (const auto& c : cases) {
        Brand brand = *shipped;
        c.edit(brand);
        const Brand before = brand;
        const auto result = brand.validate();
        EXPECT_EQ(brand.product.name, before.product.name) << c.what;
        if (!c.message) {
            EXPECT_TRUE(result) << c.what << ": " << result.error().text();
            continue;
        }
        ASSERT_FALSE(result) << c.what;
        EXPECT_TRUE(result.error().is_invalid());
        EXPECT_EQ(result.error().text(), *c.message) << c.what;
    }
}

TEST(BrandValidation, MessageLengths) {
    EXPECT_EQ(SLUG_INVALID.size(), 43u);
    EXPECT_EQ(NAME_EMPTY.size(), 19u);
    EXPECT_EQ(SERVICE_OR_PIPE_EMPTY.size(), 38u);
    EXPECT_EQ(EMAILS_INVALID.size(), 55u);
    EXPECT_EQ(TELEGRAM_INVALID.size(), 42u);
    EXPECT_EQ(SAMPLES_PASSWORD_EMPTY.size(), 31u);
    EXPECT_EQ(CHAT_LINK_PREFIX, "https://t.me/");
}

TEST(BrandValidation, Email) {
    const struct {
        std::string_view text;
        bool valid;
    } cases[] = {
        {".@.", true},      {"A.b+c_d-e@x.Y", true}, {"..a..@..b..", true}, {"ayuda", false},
        {"@x.y", false},    {"a@", false},           {"a@b@c.d", false},    {"a@bc", false},
        {"a b@c.d", false}, {"a@c d.e", false},      {"añ@c.d", false},     {"a@cñ.d", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_email(c.text), c.valid) << c.text;
    }
}

TEST(BrandValidation, LoadBrandReadsThenAppliesTheRules) {
    auto other_pipe = load_brand(edited("pipe_name = \"quenor-ipc\"", "pipe_name = \"otro-pipe\""));
    ASSERT_TRUE(other_pipe) << other_pipe.error().text();
    EXPECT_EQ(other_pipe->windows.pipe_name, "otro-pipe");

    auto unreadable = load_brand(edited("[urls]", "[windows]"));
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().is_toml()) << unreadable.error().text();

    // Read without fault, then refused by a rule.
    const std::string bad_email = edited("samples_email = \"lab@ferrer.example\"", "samples_email = \"lab\"");
    ASSERT_TRUE(read_brand(bad_email));
    auto refused = load_brand(bad_email);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is_invalid());
    EXPECT_EQ(refused.error().text(), EMAILS_INVALID);
}

} // namespace
} // namespace quenor::brand
