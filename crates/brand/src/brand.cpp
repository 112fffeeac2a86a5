#include "quenor/brand/brand.hpp"

#include <algorithm>

#include "quenor/rt/utf8.hpp"

namespace quenor::brand {
namespace {

bool is_email_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.' || c == '_';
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
    if (rt::trim_white_space(product.name).empty()) {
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
