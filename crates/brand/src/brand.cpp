#include "quenor/brand/brand.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace quenor::brand {
namespace {

bool is_email_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.' || c == '_';
}

bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The scalar value encoded by `bytes` as one whole UTF-8 sequence, or nothing.
std::optional<char32_t> decode_one(std::string_view bytes) noexcept {
    if (bytes.empty()) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        length = 1;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (bytes.size() != length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b & 0xC0) != 0x80) {
            return std::nullopt;
        }
        value = (value << 6) | (b & 0x3F);
    }
    return value;
}

std::size_t sequence_length(unsigned char lead) noexcept {
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 4;
    }
    return 1;
}

// True when something other than white space remains after trimming both ends. Bytes that do not
// decode count as content.
bool has_content(std::string_view text) noexcept {
    while (!text.empty()) {
        const std::size_t length =
            std::min(sequence_length(static_cast<unsigned char>(text[0])), text.size());
        const auto c = decode_one(text.substr(0, length));
        if (!c || !is_white_space(*c)) {
            break;
        }
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        const auto c = decode_one(text.substr(start));
        if (!c || !is_white_space(*c)) {
            break;
        }
        text.remove_suffix(text.size() - start);
    }
    return !text.empty();
}

bool is_valid_slug(std::string_view slug) noexcept {
    return !slug.empty() && std::all_of(slug.begin(), slug.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool is_valid_chat_link(std::string_view link) noexcept {
    if (link.substr(0, CHAT_LINK_PREFIX.size()) != CHAT_LINK_PREFIX) {
        return false;
    }
    const std::string_view rest = link.substr(CHAT_LINK_PREFIX.size());
    return std::all_of(rest.begin(), rest.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '-' || c == '/' || c == '_';
    });
}

tl::unexpected<BrandError> invalid(std::string_view message) {
    return tl::make_unexpected(BrandError(BrandError::Invalid{message}));
}

} // namespace

std::string_view BrandError::text() const noexcept {
    if (const auto* toml = std::get_if<Toml>(&value_)) {
        return toml->report;
    }
    return std::get<Invalid>(value_).message;
}

bool is_valid_email(std::string_view text) noexcept {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos) {
        return false;
    }
    const std::string_view local = text.substr(0, at);
    const std::string_view domain = text.substr(at + 1);
    auto well_formed = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), is_email_char);
    };
    return well_formed(local) && well_formed(domain) && domain.find('.') != std::string_view::npos;
}

tl::expected<void, BrandError> Brand::validate() const {
    if (!is_valid_slug(product.slug)) {
        return invalid(SLUG_INVALID);
    }
    if (!has_content(product.name)) {
        return invalid(NAME_EMPTY);
    }
    if (windows.service_name.empty() || windows.pipe_name.empty()) {
        return invalid(SERVICE_OR_PIPE_EMPTY);
    }
    if (!is_valid_email(support.email) || !is_valid_email(support.samples_email)) {
        return invalid(EMAILS_INVALID);
    }
    if (!is_valid_chat_link(support.telegram)) {
        return invalid(TELEGRAM_INVALID);
    }
    if (support.samples_password.empty()) {
        return invalid(SAMPLES_PASSWORD_EMPTY);
    }
    return {};
}

tl::expected<Brand, BrandError> load_brand(std::string_view toml_text) {
    auto brand = read_brand(toml_text);
    if (!brand) {
        return brand;
    }
    if (auto valid = brand->validate(); !valid) {
        return tl::make_unexpected(std::move(valid).error());
    }
    return brand;
}

tl::expected<Brand, BrandError> load_brand() {
    return load_brand(BRAND_TOML);
}

} // namespace quenor::brand
