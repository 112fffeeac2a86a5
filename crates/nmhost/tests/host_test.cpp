#include "quenor/nmhost/host.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace quenor::nmhost {
namespace {

using Answer = tl::expected<proto::ResponseBody, std::string>;

class MemoryReader : public rt::ByteReader {
  public:
    explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}
    tl::expected<std::size_t, rt::IoError> read(std::span<std::uint8_t> buf) override {
        // Short reads on purpose: the loop must assemble frames from pieces.
        const std::size_t n = std::min({buf.size(), bytes_.size() - at_, std::size_t{7}});
        std::copy_n(bytes_.data() + at_, n, buf.data());
        at_ += n;
        return n;
    }
    std::size_t consumed() const { return at_; }

  private:
    std::string bytes_;
    std::size_t at_ = 0;
};

class MemoryWriter : public rt::ByteWriter {
  public:
    tl::expected<std::size_t, rt::IoError> write(std::span<const std::uint8_t> data) override {
        if (fail_) {
            return tl::unexpected(rt::IoError::of_kind(rt::IoErrorKind::BrokenPipe));
        }
        bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
        return data.size();
    }
    tl::expected<void, rt::IoError> flush() override {
        ++flushes;
        return {};
    }
    void fail() { fail_ = true; }

    std::string bytes;
    int flushes = 0;

  private:
    bool fail_ = false;
};

std::string prefix(std::uint32_t n) {
    return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
            static_cast<char>(n >> 24)};
}

std::string frame(std::string_view text) {
    return prefix(static_cast<std::uint32_t>(text.size())) + std::string(text);
}

// Serves `input` with a service that gives `answer` and records what it was sent.
struct Session {
    explicit Session(Answer answer = tl::unexpected(std::string("sin respuesta")))
        : exchange([this, answer](proto::RequestBody body) {
              sent.push_back(std::move(body));
              return answer;
          }) {}

    std::string run(std::string input) {
        MemoryReader in(std::move(input));
        host_main(in, out, exchange);
        consumed = in.consumed();
        return out.bytes;
    }

    std::vector<proto::RequestBody> sent;
    Exchange exchange;
    MemoryWriter out;
    std::size_t consumed = 0;
};

Answer verdict(bool block, std::string reason) {
    return proto::ResponseBody{proto::SiteVerdict{block, std::move(reason)}};
}
Answer blocklist(std::vector<std::string> domains) {
    return proto::ResponseBody{proto::WebBlocklist{std::move(domains)}};
}
Answer acknowledged() {
    return proto::ResponseBody{proto::Empty{}};
}
Answer failed(std::string text) {
    return tl::unexpected(std::move(text));
}

proto::RequestBody check(std::string host, std::string browser) {
    return proto::CheckSiteRequest{std::move(host), std::move(browser)};
}
proto::RequestBody once(std::string host, std::uint32_t minutes) {
    return proto::AllowSiteOnceRequest{std::move(host), minutes};
}
proto::RequestBody list(std::uint32_t max) {
    return proto::GetWebBlocklistRequest{max};
}

const std::string INVALID_SITE = R"({"ok":false,"error":"sitio no válido"})";
const std::string UNKNOWN_OP = R"({"ok":false,"error":"operación desconocida"})";
const std::string INVALID_MESSAGE = R"({"ok":false,"error":"mensaje no válido"})";
const std::string UNEXPECTED = R"({"ok":false,"error":"respuesta inesperada del servicio"})";

struct Case {
    std::string request;
    Answer answer;
    std::optional<proto::RequestBody> sent; // nothing: no exchange at all
    std::string reply;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        Session session(c.answer);
        const std::string out = session.run(frame(c.request));
        EXPECT_EQ(out, frame(c.reply)) << c.request;
        if (c.sent) {
            ASSERT_EQ(session.sent.size(), 1u) << c.request;
            EXPECT_TRUE(session.sent[0] == *c.sent) << c.request;
        } else {
            EXPECT_TRUE(session.sent.empty()) << c.request;
        }
    }
}

TEST(HostDispatch, Operations) {
    expect_cases({
        {R"({"op":"check","host":"a.b","browser":"x","id":7})", verdict(true, "x"), check("a.b", "x"),
         R"({"ok":true,"block":true,"reason":"x","id":7})"},
        {R"({"op":"check","host":"a.b"})", verdict(false, ""), check("a.b", ""),
         R"({"ok":true,"block":false,"reason":""})"},
        {R"({"op":"check","host":"a.b","browser":5})", verdict(false, "y"), check("a.b", ""),
         R"({"ok":true,"block":false,"reason":"y"})"},
        {R"({"op":"blocklist"})", blocklist({"x.y", "a\"b"}), list(2000),
         R"({"ok":true,"domains":["x.y","a\"b"]})"},
        {R"({"op":"blocklist","host":""})", blocklist({}), list(2000), R"({"ok":true,"domains":[]})"},
        {R"({"op":"once","host":"a.b"})", acknowledged(), once("a.b", 30), R"({"ok":true})"},
        {R"({"op":"once","host":"a.b","minutes":0,"id":"z"})", acknowledged(), once("a.b", 0),
         R"({"ok":true,"id":"z"})"},
        // The last of a repeated key counts.
        {R"({"op":"once","op":"check","host":"a"})", verdict(true, "r"), check("a", ""),
         R"({"ok":true,"block":true,"reason":"r"})"},
        // Host names pass unchanged.
        {R"({"op":"check","host":" A.b "})", verdict(false, ""), check(" A.b ", ""),
         R"({"ok":true,"block":false,"reason":""})"},
    });
}

TEST(HostDispatch, Refusals) {
    expect_cases({
        {"{}", failed("-"), std::nullopt, INVALID_SITE},
        {R"({"op":"nada","host":""})", failed("-"), std::nullopt, INVALID_SITE},
        {R"({"op":"check","host":5})", failed("-"), std::nullopt, INVALID_SITE},
        {R"({"op":"check","host":null,"id":1})", failed("-"), std::nullopt,
         R"({"ok":false,"error":"sitio no válido","id":1})"},
        {R"({"op":"nada","host":"a"})", failed("-"), std::nullopt, UNKNOWN_OP},
        {R"({"host":"a"})", failed("-"), std::nullopt, UNKNOWN_OP},
        {R"({"op":5,"host":"a"})", failed("-"), std::nullopt, UNKNOWN_OP},
        {R"({"op":"CHECK","host":"a"})", failed("-"), std::nullopt, UNKNOWN_OP},
        // Not an object: no keys and so no id either.
        {R"([{"op":"blocklist","id":1}])", failed("-"), std::nullopt, INVALID_SITE},
        {R"("blocklist")", failed("-"), std::nullopt, INVALID_SITE},
    });
}

TEST(HostDispatch, ServiceOutcomes) {
    expect_cases({
        {R"({"op":"check","host":"a","id":3})", failed("no"), check("a", ""),
         R"({"ok":false,"error":"no","id":3})"},
        {R"({"op":"blocklist"})", failed(""), list(2000), R"({"ok":false,"error":""})"},
        {R"({"op":"check","host":"a"})", acknowledged(), check("a", ""), UNEXPECTED},
        {R"({"op":"once","host":"a"})", verdict(true, "x"), once("a", 30), UNEXPECTED},
        {R"({"op":"blocklist"})", verdict(true, "x"), list(2000), UNEXPECTED},
        {R"({"op":"blocklist"})", proto::ResponseBody{proto::ErrorResponse{}}, list(2000), UNEXPECTED},
    });
}

TEST(HostDispatch, UsableNumbers) {
    const struct {
        std::string_view written;
        std::uint32_t sent;
    } cases[] = {
        {"0", 0},
        {"17", 17},
        {"4294967295", 4294967295u},
        {"4294967296", 2000},
        {"-1", 2000},
        {"-0", 2000},
        {"5.0", 2000},
        {"1e2", 2000},
        {"\"5\"", 2000},
        {"null", 2000},
        {"true", 2000},
        {"[5]", 2000},
        {"18446744073709551616", 2000},
    };
    for (const auto& c : cases) {
        const std::string n(c.written);
        expect_cases({
            {R"({"op":"blocklist","max":)" + n + "}", blocklist({}), list(c.sent),
             R"({"ok":true,"domains":[]})"},
            {R"({"op":"once","host":"h","minutes":)" + n + "}", acknowledged(),
             once("h", c.sent == 2000 ? 30 : c.sent), R"({"ok":true})"},
        });
    }
}

TEST(HostDispatch, HostAndBrowserLimits) {
    std::string accents;
    for (int i = 0; i < 100; ++i) {
        accents += "é";
    }
    const std::string twenty = "añ€😀abcdefghijklmnopq"; // 20 characters of 1 to 4 bytes
    expect_cases({
        {R"({"op":"check","host":")" + std::string(253, 'h') + R"("})", verdict(false, ""),
         check(std::string(253, 'h'), ""), R"({"ok":true,"block":false,"reason":""})"},
        {R"({"op":"check","host":")" + std::string(254, 'h') + R"("})", failed("-"), std::nullopt,
         INVALID_SITE},
        {R"({"op":"once","host":")" + accents + R"("})", acknowledged(), once(accents, 30), R"({"ok":true})"},
        // An escape counts as the byte it stands for.
        {R"({"op":"check","host":"\u0041)" + std::string(252, 'h') + R"("})", verdict(false, ""),
         check("A" + std::string(252, 'h'), ""), R"({"ok":true,"block":false,"reason":""})"},
        {R"({"op":"check","host":"h","browser":")" + twenty + R"("})", verdict(false, ""),
         check("h", "añ€😀abcdefghijkl"), R"({"ok":true,"block":false,"reason":""})"},
        {R"({"op":"check","host":"h","browser":"añ€😀abcdefghijkl"})", verdict(false, ""),
         check("h", "añ€😀abcdefghijkl"), R"({"ok":true,"block":false,"reason":""})"},
    });
}

TEST(HostDispatch, IdIsEchoedAsParsed) {
    const struct {
        std::string_view written;
        std::string_view echoed;
    } cases[] = {
        {"null", "null"},
        {"1.0", "1.0"},
        {"\"a\\/b\"", "\"a/b\""},
        {"-5", "-5"},
        {"1e2", "100.0"},
        {"\"\\u00e9\"", "\"é\""},
        {R"({ "b" : [1, {}], "b":2 })", R"({"b":2})"},
        {"[ ]", "[]"},
    };
    for (const auto& c : cases) {
        expect_cases({{R"({"id":)" + std::string(c.written) + "}", failed("-"), std::nullopt,
                       R"({"ok":false,"error":"sitio no válido","id":)" + std::string(c.echoed) + "}"}});
    }
}

TEST(HostDispatch, NotJson) {
    std::string deep(128, '[');
    deep += std::string(128, ']');
    std::string deepest(127, '[');
    deepest += std::string(127, ']');
    for (const std::string& text :
         {std::string(), std::string("{"), std::string(R"({"id":1,})"), std::string("{} x"),
          std::string("\"\xff\""), std::string(R"("\ud800")"), std::string("\v{}"), deep}) {
        expect_cases({{text, failed("-"), std::nullopt, INVALID_MESSAGE}});
    }
    expect_cases({{" \t\r\n" + deepest + "\n", failed("-"), std::nullopt, INVALID_SITE}});
}

TEST(HostFraming, ExactBytes) {
    Session empty_object;
    EXPECT_EQ(empty_object.run(std::string("\x02\x00\x00\x00{}", 6)),
              std::string("\x27\x00\x00\x00", 4) + R"({"ok":false,"error":"sitio no válido"})");
    EXPECT_EQ(empty_object.out.bytes.size(), 4u + 39u);

    Session zero;
    EXPECT_EQ(zero.run(prefix(0)), std::string("\x29\x00\x00\x00", 4) + INVALID_MESSAGE);
    EXPECT_EQ(zero.out.flushes, 1);
}

TEST(HostFraming, LengthLimit) {
    // 4096 bytes of JSON are answered; a frame that announces 4097 ends the loop unread.
    std::string largest = R"({"op":"check","host":"a.b"})";
    largest += std::string(MAX_REQUEST_BYTES - largest.size(), ' ');
    Session accepted(verdict(true, "x"));
    EXPECT_EQ(accepted.run(frame(largest) + frame("{}")),
              frame(R"({"ok":true,"block":true,"reason":"x"})") + frame(INVALID_SITE));

    Session refused;
    const std::string input =
        prefix(MAX_REQUEST_BYTES + 1) + std::string(MAX_REQUEST_BYTES + 1, ' ') + frame("{}");
    EXPECT_EQ(refused.run(input), "");
    EXPECT_EQ(refused.consumed, 4u);

    Session huge;
    EXPECT_EQ(huge.run(prefix(0xFFFFFFFF) + frame("{}")), "");
}

TEST(HostFraming, EndsOfInput) {
    for (const std::string& input : {std::string(), std::string("\x02", 1), std::string("\x02\x00\x00", 3),
                                     std::string("\x02\x00\x00\x00{", 5)}) {
        Session session;
        EXPECT_EQ(session.run(input), "") << input.size();
    }
    Session session;
    EXPECT_EQ(session.run(frame("{}") + std::string("\x05\x00", 2)), frame(INVALID_SITE));
}

// Domains of 15 bytes behind a first one that makes the blocklist reply, with "id":7 appended,
// `bytes` long.
std::vector<std::string> domains_for(std::size_t bytes) {
    constexpr std::size_t around = std::string_view(R"({"ok":true,"domains":[""],"id":7})").size();
    constexpr std::size_t each = std::string_view(R"(,"d100000.example")").size();
    const std::size_t others = (bytes - around - 15) / each;
    std::vector<std::string> domains{std::string(bytes - around - others * each, 'x')};
    for (std::size_t i = 0; i < others; ++i) {
        domains.push_back("d" + std::to_string(100000 + i) + ".example");
    }
    return domains;
}

TEST(HostFraming, BrowserLimit) {
    // The id counts towards the limit: the same list without it fits, so the second request,
    // answered after the first on the same input, gets the whole list either way.
    const struct {
        std::size_t bytes;
        std::string_view first; // empty: the whole list
    } cases[] = {
        {MAX_REPLY_BYTES, ""},
        {MAX_REPLY_BYTES + 1,
         R"j({"ok":false,"error":"respuesta demasiado grande para el navegador: 1048577 bytes (máximo 1048576)","id":7})j"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> domains = domains_for(c.bytes);
        std::string listed = R"({"ok":true,"domains":[")";
        for (const auto& domain : domains) {
            listed += domain + R"(",")";
        }
        listed.resize(listed.size() - 2);
        listed += "]";
        ASSERT_EQ(listed.size() + std::string_view(R"(,"id":7})").size(), c.bytes);

        Session session(blocklist(domains));
        const std::string out =
            session.run(frame(R"({"op":"blocklist","id":7})") + frame(R"({"op":"blocklist"})"));
        const std::string first = c.first.empty() ? listed + R"(,"id":7})" : std::string(c.first);
        const std::string expected = frame(first) + frame(listed + "}");
        EXPECT_EQ(session.sent.size(), 2u);
        EXPECT_EQ(out.size(), expected.size()) << c.bytes;
        // Not EXPECT_EQ: its report would print both megabytes.
        EXPECT_TRUE(out == expected) << c.bytes << ": " << out.substr(0, 160);
    }
}

TEST(HostFraming, EachRequestItsOwnExchange) {
    Session session(acknowledged());
    const std::string out =
        session.run(frame(R"({"op":"once","host":"a"})") + frame("x") + frame(R"({"op":"once","host":"b"})"));
    EXPECT_EQ(out, frame(R"({"ok":true})") + frame(INVALID_MESSAGE) + frame(R"({"ok":true})"));
    ASSERT_EQ(session.sent.size(), 2u);
    EXPECT_TRUE(session.sent[1] == once("b", 30));
    EXPECT_EQ(session.out.flushes, 3);
}

TEST(HostFraming, FailedWriteEndsTheLoop) {
    Session session(acknowledged());
    session.out.fail();
    session.run(frame(R"({"op":"once","host":"a"})") + frame(R"({"op":"once","host":"b"})"));
    EXPECT_EQ(session.sent.size(), 1u);
    EXPECT_EQ(session.out.flushes, 0);
}

TEST(HostReply, ErrorReply) {
    EXPECT_EQ(write_reply(error_reply("a\"\x01\n")), R"({"ok":false,"error":"a\"\u0001\n"})");
}

} // namespace
} // namespace quenor::nmhost
