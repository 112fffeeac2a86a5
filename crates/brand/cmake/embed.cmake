# Writes OUT, a C++ source that defines quenor::brand::BRAND_TOML as the bytes of IN.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
# 16 bytes (64 characters of escapes) per literal line.
string(REGEX REPLACE "(................................................................)" "\\1\"\n    \"" escaped "${escaped}")
file(WRITE ${OUT}.tmp "// Generated from brand.toml at build time.\n#include \"quenor/brand/brand.hpp\"\n\nnamespace quenor::brand {\n\nconst std::string_view BRAND_TOML{\n    \"${escaped}\",\n    ${size}};\n\n} // namespace quenor::brand\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
