#pragma once

// The product's identity: one TOML text carried inside the program, read and checked on every use.

#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

namespace quenor::brand {

// The identity text, embedded at build time from brand.toml; nothing is read at run time.
extern const std::string_view BRAND_TOML;

struct Product {
    std::string name;
    std::string slug;
    std::string vendor;
    std::string copyright;
};

struct Windows {
    std::string service_name;
    std::string service_display;
    std::string pipe_name;
    std::string registry_root;
    std::string data_dir;
};

struct Urls {
    std::string update_base;
    std::string support;
    std::string edge_extension_id;
    std::string edge_extension_url;
};

struct Support {
    std::string email;
    std::string samples_email;
    std::string samples_password;
    std::string telegram;
};

// The six rule messages; BrandError::Invalid refers to one of them.
inline constexpr std::string_view SLUG_INVALID = "product.slug debe ser [a-z0-9-] y no vacío";
inline constexpr std::string_view NAME_EMPTY = "product.name vacío";
inline constexpr std::string_view SERVICE_OR_PIPE_EMPTY = "windows.service_name/pipe_name vacíos";
inline constexpr std::string_view EMAILS_INVALID = "support.email/samples_email no son direcciones válidas";
inline constexpr std::string_view TELEGRAM_INVALID = "support.telegram debe ser https://t.me/...";
inline constexpr std::string_view SAMPLES_PASSWORD_EMPTY = "support.samples_password vacía";

// The chat link's fixed start, which TELEGRAM_INVALID names.
inline constexpr std::string_view CHAT_LINK_PREFIX = "https://t.me/";
static_assert(TELEGRAM_INVALID.find(CHAT_LINK_PREFIX) != std::string_view::npos);

class BrandError {
  public:
    // The TOML reader's report of a text that could not be read as a Brand.
    struct Toml {
        std::string report;
    };
    // A failed rule: one of the six constant messages above.
    struct Invalid {
        std::string_view message;
    };

    BrandError(Toml toml) : value_(std::move(toml)) {}
    BrandError(Invalid invalid) : value_(invalid) {}

    bool is_toml() const noexcept { return std::holds_alternative<Toml>(value_); }
    bool is_invalid() const noexcept { return std::holds_alternative<Invalid>(value_); }
    // The report or the rule's message.
    std::string_view text() const noexcept;

  private:
    std::variant<Toml, Invalid> value_;
};

struct Brand {
    Product product;
    Windows windows;
    Urls urls;
    Support support;

    // The six rules in order; the first that fails decides.
    tl::expected<void, BrandError> validate() const;
};

// Reads a TOML text into a Brand without applying the rules. Failures are BrandError::Toml.
tl::expected<Brand, BrandError> read_brand(std::string_view toml_text);

// An identity text read and validated; the first failure, of either step, decides.
tl::expected<Brand, BrandError> load_brand(std::string_view toml_text);

// BRAND_TOML read and validated.
tl::expected<Brand, BrandError> load_brand();

// The shape of an e-mail address: a non-empty local part and a domain with a ".", both of ASCII
// letters, digits, "+", "-", "." and "_", around a single "@".
bool is_valid_email(std::string_view text) noexcept;

} // namespace quenor::brand
