#!/usr/bin/env python3
"""Emits the C++ of every message of a proto3 schema: structs, encoded lengths, encoders, merges.

usage: generate.py SCHEMA.proto OUT_HEADER OUT_DIR SOURCES

Writes OUT_HEADER (the public structs and encoders), and in OUT_DIR codec.hpp (the per-message
functions) and SOURCES files messages_0.cpp, messages_1.cpp ...: one for each container, and the
rest sharing the other messages in about equal lengths.

Reads the subset of proto3 that the IPC schema uses: top-level messages with scalar, string,
bytes, message, repeated and optional fields, and oneofs of messages. Anything else is refused,
so that a schema change the generator does not understand breaks the build instead of the wire.

The schema's shape gives the roles: the envelope is the one message that no other holds, and the
members of its oneof are the containers, messages that are a oneof alone. A container whose oneof
has more than one Empty member tells those apart by field number, so it gets one encoder per
member; every other container gets one encoder for its oneof.
"""

import os
import re
import sys

SCALARS = {"string", "bytes", "bool", "int32", "uint32", "uint64", "int64"}

# Field names that cannot be C++ identifiers as they stand: keywords, and macros of the Windows
# headers. They get a fixed suffix in code; the schema spelling stays in the error texts.
RESERVED = set(
    """alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
    char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
    co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
    extern false float for friend goto if inline int long mutable namespace new noexcept not
    not_eq nullptr operator or or_eq private protected public register reinterpret_cast requires
    return short signed sizeof static static_assert static_cast struct switch template this
    thread_local throw true try typedef typeid typename union unsigned using virtual void volatile
    wchar_t while xor xor_eq interface small near far hyper pascal cdecl""".split()
)


class Field:
    def __init__(self, name, number, type_, label, where, oneof=None):
        self.name = name
        self.number = number
        self.type = type_
        self.label = label  # "", "repeated" or "optional"
        self.where = where
        self.oneof = oneof
        self.cname = name + "_" if name in RESERVED else name


class Message:
    def __init__(self, name, where):
        self.name = name
        self.where = where
        self.fields = []
        self.oneof = None  # (name, [Field]) for the envelope and the containers

    @property
    def snake(self):
        return snake(self.name)

    def members(self):
        return self.oneof[1] if self.oneof else []


def snake(name):
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()


def camel(name):
    return "".join(part[:1].upper() + part[1:] for part in name.split("_"))


def fail(msg):
    sys.exit("generate.py: " + msg)


TOKEN = re.compile(
    r"""(?P<blank>[ \t\r\n]+)
      | (?P<comment>//[^\n]*)
      | (?P<name>[A-Za-z_][A-Za-z0-9_.]*)
      | (?P<number>[0-9]+)
      | (?P<string>"[^"\n]*")
      | (?P<mark>[{}=;])""",
    re.VERBOSE,
)


class Token:
    def __init__(self, text, kind, where):
        self.text = text
        self.kind = kind
        self.where = where  # "file:line:column", for the error texts


def tokenize(path, text):
    tokens = []
    pos, line, line_start = 0, 1, 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if m is None:
            fail("%s:%d:%d: unexpected character %r" % (path, line, pos - line_start + 1, text[pos]))
        if m.lastgroup not in ("blank", "comment"):
            tokens.append(Token(m.group(), m.lastgroup, "%s:%d:%d" % (path, line, pos - line_start + 1)))
        breaks = m.group().count("\n")
        if breaks:
            line += breaks
            line_start = m.start() + m.group().rindex("\n") + 1
        pos = m.end()
    return tokens


def parse(path, text):
    tokens = tokenize(path, text)
    pos = 0

    def take(expected=None, kind=None):
        nonlocal pos
        if pos >= len(tokens):
            fail("%s: unexpected end of schema" % path)
        tok = tokens[pos]
        pos += 1
        if expected is not None and tok.text != expected:
            fail("%s: expected %r, found %r" % (tok.where, expected, tok.text))
        if kind is not None and tok.kind != kind:
            fail("%s: expected a %s, found %r" % (tok.where, kind, tok.text))
        return tok

    def field(type_tok, label, oneof=None):
        if type_tok.kind != "name":
            fail("%s: expected a type, found %r" % (type_tok.where, type_tok.text))
        name = take(kind="name").text
        take("=")
        number = int(take(kind="number").text)
        take(";")
        return Field(name, number, type_tok.text, label, type_tok.where, oneof)

    package = None
    messages = []
    while pos < len(tokens):
        tok = take()
        if tok.text == "syntax":
            take("=")
            version = take()
            if version.text != '"proto3"':
                fail("%s: only proto3 is supported" % version.where)
            take(";")
        elif tok.text == "package":
            package = take(kind="name").text
            take(";")
        elif tok.text == "message":
            name = take(kind="name")
            msg = Message(name.text, name.where)
            take("{")
            while True:
                tok = take()
                if tok.text == "}":
                    break
                if tok.text == "oneof":
                    if msg.oneof is not None:
                        fail("%s: %s: one oneof per message" % (tok.where, msg.name))
                    oname = take(kind="name").text
                    take("{")
                    members = []
                    while True:
                        tok = take()
                        if tok.text == "}":
                            break
                        members.append(field(tok, "", oname))
                    msg.oneof = (oname, members)
                    continue
                label = ""
                if tok.text in ("repeated", "optional"):
                    label = tok.text
                    tok = take()
                msg.fields.append(field(tok, label))
            messages.append(msg)
        else:
            fail("%s: unsupported statement %r" % (tok.where, tok.text))
    if package is None:
        fail("%s: the schema needs a package" % path)
    return messages


def check(messages):
    by_name = {}
    for m in messages:
        if m.name in by_name:
            fail("%s: message %s defined twice" % (m.where, m.name))
        by_name[m.name] = m
    for m in messages:
        nums = [f.number for f in m.fields + m.members()]
        if len(nums) != len(set(nums)):
            fail("%s: %s: field number used twice" % (m.where, m.name))
        for f in m.fields:
            if f.type not in SCALARS and f.type not in by_name:
                fail("%s: %s.%s: unknown type %s" % (f.where, m.name, f.name, f.type))
            if f.label == "optional" and f.type not in SCALARS - {"string", "bytes"}:
                fail("%s: %s.%s: optional is supported for numbers only" % (f.where, m.name, f.name))
            if f.label == "repeated" and f.type in ("bytes", "bool", "int32", "int64", "uint64"):
                fail("%s: %s.%s: repeated %s is not supported" % (f.where, m.name, f.name, f.type))
        for f in m.members():
            if f.type not in by_name:
                fail("%s: %s.%s: oneof members must be messages" % (f.where, m.name, f.name))
    return by_name


# The envelope and its containers, as the schema's shape says (see the top of this file).
def roles(messages, by_name):
    held = {f.type for m in messages for f in m.fields + m.members()}
    roots = [m for m in messages if m.name not in held]
    if len(roots) != 1:
        fail("the schema needs one message that no other holds, the envelope; found %s"
             % (", ".join(m.name for m in roots) or "none"))
    root = roots[0]
    if root.oneof is None:
        fail("%s: %s: the envelope needs a oneof of containers" % (root.where, root.name))
    containers = []
    for f in root.members():
        c = by_name[f.type]
        if c.oneof is None or c.fields:
            fail("%s: %s.%s: an envelope member must be a message of one oneof alone"
                 % (f.where, root.name, f.name))
        if c in containers:
            fail("%s: %s.%s: container %s held twice" % (f.where, root.name, f.name, c.name))
        containers.append(c)
    if len({len(key_bytes(f.number, 0)) for f in root.members()}) != 1:
        fail("%s: %s: the envelope's members need keys of one length" % (root.where, root.name))
    for m in messages:
        if m.oneof is not None and m is not root and m not in containers:
            fail("%s: %s: a oneof is supported in the envelope and its members only" % (m.where, m.name))
    return root, containers


def order(messages, by_name):
    """Messages with every message they hold before them."""
    done, out = set(), []

    def visit(m, path):
        if m.name in done:
            return
        if m.name in path:
            fail("recursive message %s" % m.name)
        path.add(m.name)
        deps = [f.type for f in m.fields] + [f.type for f in (m.oneof[1] if m.oneof else [])]
        for d in deps:
            if d in by_name:
                visit(by_name[d], path)
        done.add(m.name)
        out.append(m)

    for m in messages:
        visit(m, set())
    return out


def key_bytes(number, wire_type):
    key = (number << 3) | wire_type
    out = []
    while key >= 0x80:
        out.append((key & 0x7F) | 0x80)
        key >>= 7
    out.append(key)
    return out


def emit_key(number, wire_type, ind):
    return "".join("%s*p++ = 0x%02X;\n" % (ind, b) for b in key_bytes(number, wire_type))


CPP_TYPE = {
    "string": "std::string",
    "bytes": "std::vector<std::uint8_t>",
    "bool": "bool",
    "int32": "std::int32_t",
    "uint32": "std::uint32_t",
    "uint64": "std::uint64_t",
    "int64": "std::int64_t",
}


class Gen:
    def __init__(self, schema, messages):
        self.schema = schema
        self.by_name = check(messages)
        self.messages = order(messages, self.by_name)
        self.root, self.containers = roles(messages, self.by_name)
        self.empty = self.by_name.get("Empty")
        if self.empty is None or self.empty.fields or self.empty.oneof:
            fail("the schema needs a field-less Empty")

    def banner(self):
        return "// Generated by crates/proto/gen/generate.py from %s. Do not edit.\n" % self.schema

    # Type of a oneof member: Empty members of a container with several of them get a type per
    # field number, so that every member of the oneof has a type of its own to be looked up by.
    def member_type(self, container, f):
        if f.type == "Empty" and self.empty_per_tag(container):
            return "%s<%d>" % (self.empty_member(container), f.number)
        return f.type

    def empty_per_tag(self, container):
        return sum(1 for f in container.oneof[1] if f.type == "Empty") > 1

    def empty_member(self, container):
        return "Empty" + container.name

    def is_container(self, m):
        return m in self.containers

    # A oneof is a class of its own rather than a std::variant: every translation unit that makes,
    # moves or looks into a variant of this many alternatives instantiates its machinery, while
    # this class's operations are compiled once, in the generated source. Only the lookup of a
    # member's field number by its type is a template, and it is one comparison.
    def oneof_class(self, m):
        a = self.body_alias(m)
        oname, members = m.oneof
        o = ["// The field number of each member of %s.\ntemplate <class T> struct %sMember;\n" % (a, a)]
        for f in members:
            o.append("template <> struct %sMember<%s> {\n    static constexpr std::uint32_t NUMBER = %d;\n};\n"
                     % (a, self.member_type(m, f), f.number))
        o.append("\n// The %s %s: exactly one of its members, named by its field number.\n" % (m.snake, oname))
        o.append("class %s {\npublic:\n" % a)
        for f in members:
            o.append("    %s(%s m);\n" % (a, self.member_type(m, f)))
        o.append("\n    {a}(const {a}& other);\n    {a}({a}&& other) noexcept;\n"
                 "    {a}& operator=(const {a}& other);\n    {a}& operator=({a}&& other) noexcept;\n"
                 "    ~{a}();\n\n"
                 "    // The field number of the member held.\n"
                 "    std::uint32_t which() const noexcept {{ return which_; }}\n"
                 "    template <class T> bool is() const noexcept {{ return which_ == {a}Member<T>::NUMBER; }}\n"
                 "    template <class T> T* get_if() noexcept {{\n"
                 "        return is<T>() ? static_cast<T*>(static_cast<void*>(&held_)) : nullptr;\n    }}\n"
                 "    template <class T> const T* get_if() const noexcept {{\n"
                 "        return is<T>() ? static_cast<const T*>(static_cast<const void*>(&held_)) : nullptr;\n"
                 "    }}\n\n"
                 "    friend bool operator==(const {a}& x, const {a}& y);\n\n"
                 "private:\n    void take({a}&& other) noexcept;\n    void destroy() noexcept;\n\n"
                 "    // Every member starts at the union's address; which_ names the one alive.\n"
                 "    union Held {{\n        Held() noexcept {{}}\n        ~Held() {{}}\n".format(a=a))
        for f in members:
            o.append("        %s %s;\n" % (self.member_type(m, f), f.cname))
        o.append("    };\n\n    std::uint32_t which_;\n    Held held_;\n};\n\n")
        return "".join(o)

    def oneof_source(self, m):
        a = self.body_alias(m)
        members = m.oneof[1]
        o = []
        for f in members:
            o.append("{a}::{a}({t} m) : which_({n}) {{\n    std::construct_at(&held_.{c}, std::move(m));\n}}\n"
                     .format(a=a, t=self.member_type(m, f), n=f.number, c=f.cname))

        def each(body):
            return "".join("    case %d:\n        %s;\n        break;\n" % (f.number, body(f)) for f in members)

        o.append("\n{a}::{a}(const {a}& other) : which_(other.which_) {{\n    switch (which_) {{\n".format(a=a))
        o.append(each(lambda f: "std::construct_at(&held_.{c}, other.held_.{c})".format(c=f.cname)))
        o.append("    default:\n        break;\n    }\n}\n\n")
        o.append("{a}::{a}({a}&& other) noexcept : which_(other.which_) {{\n    take(std::move(other));\n}}\n\n"
                 .format(a=a))
        o.append("// Copied aside first, so that a copy that runs out of memory leaves this one whole.\n"
                 "{a}& {a}::operator=(const {a}& other) {{\n    if (this != &other) {{\n"
                 "        {a} copy(other);\n        *this = std::move(copy);\n    }}\n    return *this;\n}}\n\n"
                 "{a}& {a}::operator=({a}&& other) noexcept {{\n    if (this != &other) {{\n"
                 "        destroy();\n        which_ = other.which_;\n        take(std::move(other));\n"
                 "    }}\n    return *this;\n}}\n\n"
                 "{a}::~{a}() {{ destroy(); }}\n\n"
                 "// Moves the member of other that which_ names.\n"
                 "void {a}::take({a}&& other) noexcept {{\n    switch (which_) {{\n".format(a=a))
        o.append(each(lambda f: "std::construct_at(&held_.{c}, std::move(other.held_.{c}))".format(c=f.cname)))
        o.append("    default:\n        break;\n    }\n}\n\n")
        o.append("void %s::destroy() noexcept {\n    switch (which_) {\n" % a)
        o.append(each(lambda f: "std::destroy_at(&held_.%s)" % f.cname))
        o.append("    default:\n        break;\n    }\n}\n\n")
        o.append("bool operator==(const {a}& x, const {a}& y) {{\n    if (x.which_ != y.which_) {{\n"
                 "        return false;\n    }}\n    switch (x.which_) {{\n".format(a=a))
        for f in members:
            o.append("    case {n}:\n        return x.held_.{c} == y.held_.{c};\n".format(n=f.number, c=f.cname))
        o.append("    default:\n        return true;\n    }\n}\n\n")
        return "".join(o)

    # The member f of the oneof of m, held by the (non-empty) optional `of`.
    def held(self, m, f, of):
        return "*%s->get_if<%s>()" % (of, self.member_type(m, f))

    # ---------------------------------------------------------------- header

    def header(self):
        o = []
        o.append(self.banner())
        o.append("#pragma once\n\n#include <cstdint>\n#include <optional>\n#include <string>\n"
                 "#include <vector>\n\nnamespace quenor::proto {\n\n")
        o.append("struct Empty {\n    friend bool operator==(const Empty&, const Empty&) = default;\n};\n\n")
        for c in self.containers:
            if self.empty_per_tag(c):
                o.append("// A %s %s member that carries Empty, told apart by its field number.\n"
                         % (c.snake, c.oneof[0]))
                o.append("template <std::uint32_t Tag> struct {n} {{\n"
                         "    static constexpr std::uint32_t TAG = Tag;\n"
                         "    friend bool operator==(const {n}&, const {n}&) = default;\n}};\n\n"
                         .format(n=self.empty_member(c)))
        for m in self.messages:
            if m is self.empty:
                continue
            if m.oneof is not None:
                o.append(self.oneof_class(m))
            o.append("struct %s {\n" % m.name)
            for f in m.fields:
                o.append("    %s %s%s;\n" % (self.cpp_field_type(f), f.cname, self.default(f)))
            if m.oneof is not None:
                o.append("    std::optional<%s> %s{};\n" % (self.body_alias(m), m.oneof[0]))
            o.append("\n    friend bool operator==(const %s&, const %s&) = default;\n};\n\n" % (m.name, m.name))
        o.append("// Encoded length of every message: the bytes of its fields, without the key and length\n"
                 "// that its holder writes.\n")
        for m in self.messages:
            if m is self.empty:
                continue
            o.append("std::uint64_t encoded_len(const %s& m);\n" % m.name)
        o.append("inline std::uint64_t encoded_len(const Empty&) { return 0; }\n\n")
        env = self.root
        o.append("// The exact number of bytes that encode_{s} appends.\n"
                 "std::uint64_t {s}_encoded_len(const {n}& e);\n"
                 "// 0 without a body member, else the member's key, length and fields.\n"
                 .format(s=env.snake, n=env.name))
        for f in env.oneof[1]:
            o.append("std::uint64_t %s_encoded_len(const %s& m);\n" % (f.name, f.type))
        o.append("\n// Encoders append to `out` and never fail; each grows it once, by the exact length.\n"
                 "void encode_%s(const %s& e, std::vector<std::uint8_t>& out);\n" % (env.snake, env.name))
        for c in self.containers:
            if not self.empty_per_tag(c):
                o.append("void encode_%s_%s(const %s& m, std::vector<std::uint8_t>& out);\n"
                         % (c.snake, c.oneof[0], c.name))
        o.append("\n")
        for c in self.containers:
            if not self.empty_per_tag(c):
                continue
            o.append("// The %s %s members: each appends the member's key, length and fields.\n"
                     % (c.snake, c.oneof[0]))
            for f in c.oneof[1]:
                if f.type == "Empty":
                    o.append("void encode_%s_%d(std::vector<std::uint8_t>& out);\n"
                             % (snake(self.empty_member(c)), f.number))
                else:
                    o.append("void encode_%s(const %s& m, std::vector<std::uint8_t>& out);\n"
                             % (self.by_name[f.type].snake, f.type))
            o.append("\n")
        o.append("} // namespace quenor::proto\n")
        return "".join(o)

    def cpp_field_type(self, f):
        base = CPP_TYPE.get(f.type, f.type)
        if f.label == "repeated":
            return "std::vector<%s>" % base
        if f.label == "optional" or f.type in self.by_name:
            return "std::optional<%s>" % base
        return base

    # Every member has an initializer, so that designated initializers may leave any field out.
    def default(self, f):
        if f.label or f.type not in ("bool", "int32", "uint32", "uint64", "int64"):
            return "{}"
        return " = false" if f.type == "bool" else " = 0"

    # ---------------------------------------------------------------- source

    def declarations(self):
        o = [self.banner(), "#pragma once\n\n#include \"wire.hpp\"\n\nnamespace quenor::proto::codec {\n\n"]
        for m in self.messages:
            if m is self.empty:
                continue
            n = m.name
            if self.is_container(m):
                o.append("std::uint64_t body_len(const %s& m);\nstd::uint64_t field_len(const %s& m, std::uint64_t body);\n"
                         "std::uint8_t* write_body(const %s& m, std::uint64_t body, std::uint8_t* p);\n" % (n, n, n))
            elif m is not self.root:
                o.append("std::uint8_t* write(const %s& m, std::uint8_t* p);\n" % n)
            o.append("std::uint64_t len(const %s& m);\n" % n)
            o.append("const std::uint8_t* merge(%s& m, const std::uint8_t* p, const std::uint8_t* limit, wire::Reader& r,\n"
                     "                         std::uint32_t budget);\n" % n)
            if m is not self.root:
                o.append("const std::uint8_t* nested(%s& m, const std::uint8_t* p, wire::Reader& r, std::uint32_t budget);\n" % n)
        o.append("\n} // namespace quenor::proto::codec\n")
        return "".join(o)

    # The code of one message: what goes in the codec namespace, and a block of its own after it.
    def piece(self, m):
        tail = ""
        if m.oneof is not None:
            tail = "\nnamespace quenor::proto {\n\n%s} // namespace quenor::proto\n" % self.oneof_source(m)
        if self.is_container(m):
            return self.gen_container(m), tail
        code = self.gen_len(m)
        if m is not self.root:
            code += self.gen_write(m)
        return code + self.gen_merge(m, nested=m is not self.root), tail

    # Every container has a source of its own, with its oneof's class: its merge, lengths and
    # writes are switches over every member. The other messages, each after the messages it
    # holds, are cut after every member of a container, so that a member is compiled with the
    # messages first held by it and its calls to them can be inlined; the runs are shared out
    # among the sources left in about equal lengths.
    def sources(self, count):
        if count <= len(self.containers):
            fail("%d sources are too few for %d containers and the other messages"
                 % (count, len(self.containers)))
        members = {f.type for c in self.containers for f in c.oneof[1]}
        runs, run = [], []
        for m in self.messages:
            if m is self.empty or self.is_container(m):
                continue
            run.append(self.piece(m))
            if m.name in members or m is self.root:
                runs.append(run)
                run = []
        run.append(("", "\nnamespace quenor::proto {\n\nusing namespace codec;\n\n%s} // namespace quenor::proto\n"
                    % self.public_source()))
        runs.append(run)

        files = [[self.piece(c)] for c in self.containers]
        shared = count - len(files)
        length = lambda pieces: sum(len(code) + len(tail) for code, tail in pieces)
        total = length(p for r in runs for p in r)
        rest = [[] for _ in range(shared)]
        done = 0
        for r in runs:
            n = length(r)
            rest[min(shared - 1, (2 * done + n) * shared // (2 * total))].extend(r)
            done += n
        files.extend(rest)

        out = []
        for pieces in files:
            out.append(self.banner() + '#include "codec.hpp"\n\n#include <quenor/proto/proto.hpp>\n\n'
                       "#include <memory>\n#include <utility>\n\n"
                       "namespace quenor::proto::codec {\n\nusing wire::add;\nusing wire::Reader;\n\n"
                       + "".join(code for code, _ in pieces) + "} // namespace quenor::proto::codec\n"
                       + "".join(tail for _, tail in pieces))
        return out

    def public_source(self):
        o = []
        for m in self.messages:
            if m is self.empty:
                continue
            o.append("std::uint64_t encoded_len(const %s& m) { return len(m); }\n" % m.name)
        o.append("\n")
        o.append(self.gen_public())
        return "".join(o)

    # A container is its oneof alone. Its member's length is computed
    # once by whoever writes it, and handed to write_body.
    def gen_container(self, m):
        oname, members = m.oneof
        o = []
        o.append("std::uint64_t body_len(const %s& m) {\n    if (!m.%s) {\n        return 0;\n    }\n"
                 "    switch (m.%s->which()) {\n" % (m.name, oname, oname))
        for f in members:
            if f.type != "Empty":
                o.append("    case %d: return len(%s);\n" % (f.number, self.held(m, f, "m." + oname)))
        o.append("    default: return 0;\n    }\n}\n\n")
        o.append("std::uint64_t key_len(const %s& m) {\n    switch (m.%s->which()) {\n" % (m.name, oname))
        narrow = [f.number for f in members if self.kw(f.number) == 1]
        if any(self.kw(f.number) > 2 for f in members):
            fail("%s: member numbers above 2047" % m.name)
        for i in narrow:
            o.append("    case %d:\n" % i)
        o.append("        return 1;\n    default:\n        return 2;\n    }\n}\n\n")
        o.append("// The field of the held member: 0 when none is held.\n")
        o.append("std::uint64_t field_len(const %s& m, std::uint64_t body) {\n"
                 "    return m.%s ? add(key_len(m), wire::delimited_len(body)) : 0;\n}\n\n" % (m.name, oname))
        o.append("std::uint64_t len(const %s& m) { return field_len(m, body_len(m)); }\n\n" % m.name)
        o.append("std::uint8_t* write_body(const %s& m, std::uint64_t body, std::uint8_t* p) {\n"
                 "    if (!m.%s) {\n        return p;\n    }\n    switch (m.%s->which()) {\n" % (m.name, oname, oname))
        for f in members:
            o.append("    case %d:\n" % f.number)
            o.append(emit_key(f.number, 2, "        "))
            if f.type == "Empty":
                o.append("        *p++ = 0;\n        return p;\n")
            else:
                o.append("        return write(%s, wire::put_varint(p, body));\n" % self.held(m, f, "m." + oname))
        o.append("    default:\n        return p;\n    }\n}\n\n")
        o.append(self.gen_merge(m))
        return "".join(o)

    def gen_len(self, m):
        o = []
        o.append("std::uint64_t len(const %s& m) {\n" % m.name)
        o.append("    std::uint64_t n = 0;\n")
        for f in m.fields:
            o.append(self.len_field(f))
        if m.oneof is not None:
            o.append(self.len_oneof(m))
        o.append("    return n;\n}\n\n")
        return "".join(o)

    def kw(self, number):
        return len(key_bytes(number, 0))

    def len_field(self, f):
        k = self.kw(f.number)
        c = "m." + f.cname
        t = f.type
        if f.label == "repeated":
            if t == "string":
                return ("    for (const auto& e : %s) {\n        n = add(n, add(%d, wire::delimited_len(e.size())));\n"
                        "    }\n" % (c, k))
            if t == "uint32":
                return ("    if (!%s.empty()) {\n        std::uint64_t s = 0;\n"
                        "        for (auto e : %s) {\n            s = add(s, wire::varint_len(e));\n        }\n"
                        "        n = add(n, add(%d, wire::delimited_len(s)));\n    }\n" % (c, c, k))
            return ("    for (const auto& e : %s) {\n        n = add(n, add(%d, wire::delimited_len(len(e))));\n"
                    "    }\n" % (c, k))
        if f.label == "optional":
            return "    if (%s) {\n        n = add(n, %d + wire::varint_len(%s));\n    }\n" % (
                c, k, self.varint_expr(t, "*" + c))
        if t in self.by_name:
            return "    if (%s) {\n        n = add(n, add(%d, wire::delimited_len(len(*%s))));\n    }\n" % (c, k, c)
        if t in ("string", "bytes"):
            return "    if (!%s.empty()) {\n        n = add(n, add(%d, wire::delimited_len(%s.size())));\n    }\n" % (
                c, k, c)
        if t == "bool":
            return "    if (%s) {\n        n = add(n, %d);\n    }\n" % (c, k + 1)
        return "    if (%s != 0) {\n        n = add(n, %d + wire::varint_len(%s));\n    }\n" % (c, k, self.varint_expr(t, c))

    def varint_expr(self, t, c):
        if t == "int32":
            return "static_cast<std::uint64_t>(static_cast<std::int64_t>(%s))" % c
        if t == "int64":
            return "static_cast<std::uint64_t>(%s)" % c
        return c

    # The envelope's oneof is the one at the top (Payload for payload); a container's is named
    # after its container as well (RequestBody for Request.body).
    def body_alias(self, m):
        return camel(m.oneof[0]) if m is self.root else m.name + camel(m.oneof[0])

    def len_oneof(self, m):
        oname, members = m.oneof
        o = ["    if (m.%s) {\n        switch (m.%s->which()) {\n" % (oname, oname)]
        for f in members:
            k = self.kw(f.number)
            if f.type == "Empty":
                o.append("        case %d: n = add(n, %d + 1); break;\n" % (f.number, k))
            else:
                o.append("        case %d: n = add(n, add(%d, wire::delimited_len(len(%s)))); break;\n"
                         % (f.number, k, self.held(m, f, "m." + oname)))
        o.append("        default: break;\n        }\n    }\n")
        return "".join(o)

    def gen_write(self, m):
        o = []
        o.append("std::uint8_t* write(const %s& m, std::uint8_t* p) {\n" % m.name)
        for f in m.fields:
            o.append(self.write_field(f))
        o.append("    return p;\n}\n\n")
        return "".join(o)

    def write_field(self, f):
        c = "m." + f.cname
        t = f.type
        ld = lambda ind: emit_key(f.number, 2, ind)
        vk = lambda ind: emit_key(f.number, 0, ind)
        if f.label == "repeated":
            if t == "string":
                return "    for (const auto& e : %s) {\n%s        p = wire::put_delimited(p, e);\n    }\n" % (
                    c, ld("        "))
            if t == "uint32":
                return ("    if (!%s.empty()) {\n%s        std::uint64_t s = 0;\n"
                        "        for (auto e : %s) {\n            s = add(s, wire::varint_len(e));\n        }\n"
                        "        p = wire::put_varint(p, s);\n"
                        "        for (auto e : %s) {\n            p = wire::put_varint(p, e);\n        }\n    }\n"
                        % (c, ld("        "), c, c))
            return ("    for (const auto& e : %s) {\n%s        p = write(e, wire::put_varint(p, len(e)));\n    }\n"
                    % (c, ld("        ")))
        if f.label == "optional":
            return "    if (%s) {\n%s        p = wire::put_varint(p, %s);\n    }\n" % (
                c, vk("        "), self.varint_expr(t, "*" + c))
        if t in self.by_name:
            return ("    if (%s) {\n%s        p = write(*%s, wire::put_varint(p, len(*%s)));\n    }\n"
                    % (c, ld("        "), c, c))
        if t in ("string", "bytes"):
            return "    if (!%s.empty()) {\n%s        p = wire::put_delimited(p, %s);\n    }\n" % (c, ld("        "), c)
        if t == "bool":
            return "    if (%s) {\n%s        *p++ = 1;\n    }\n" % (c, vk("        "))
        return "    if (%s != 0) {\n%s        p = wire::put_varint(p, %s);\n    }\n" % (
            c, vk("        "), self.varint_expr(t, c))

    def gen_merge(self, m, nested=True):
        o = []
        o.append("const std::uint8_t* merge(%s& m, const std::uint8_t* p, const std::uint8_t* limit, Reader& r,\n"
                 "                         std::uint32_t budget) {\n" % m.name)
        lists = any(f.label == "repeated" and f.type in self.by_name for f in m.fields)
        o.append("    while (p < limit) {\n%s        std::uint32_t field = 0;\n        std::uint32_t wt = 0;\n"
                 "        p = r.key(p, field, wt);\n        if (p == nullptr) [[unlikely]] {\n"
                 "            return nullptr;\n        }\n        switch (field) {\n"
                 % ("        const std::uint8_t* at = p;\n" if lists else ""))
        for f in m.fields:
            o.append("        case %d: {\n" % f.number)
            o.append(self.merge_field(m, f))
            o.append("            break;\n        }\n")
        if m.oneof is not None:
            oname, members = m.oneof
            for f in members:
                o.append("        case %d: {\n" % f.number)
                o.append(self.expect(2, m.name, oname))
                o.append("            if (!m.{o} || m.{o}->which() != {n}) {{\n"
                         "                m.{o}.emplace({t}{{}});\n            }}\n"
                         .format(o=oname, n=f.number, t=self.member_type(m, f)))
                if f.type == "Empty":
                    o.append("            p = r.skip_message(p, budget - 1);\n")
                else:
                    o.append("            p = nested(%s, p, r, budget);\n" % self.held(m, f, "m." + oname))
                o.append(self.on_fail(m.name, oname))
                o.append("            break;\n        }\n")
        o.append("        default:\n            p = r.skip(p, field, wt, budget);\n"
                 "            if (p == nullptr) [[unlikely]] {\n                return nullptr;\n            }\n"
                 "            break;\n        }\n    }\n    return p;\n}\n\n")
        if nested:
            o.append("const std::uint8_t* nested(%s& m, const std::uint8_t* p, Reader& r, std::uint32_t budget) {\n"
                     "    const std::uint8_t* limit = nullptr;\n    p = r.length(p, limit);\n"
                     "    if (p == nullptr) [[unlikely]] {\n        return nullptr;\n    }\n"
                     "    p = merge(m, p, limit, r, budget - 1);\n"
                     "    return p == nullptr ? nullptr : r.check_end(p, limit);\n}\n\n" % m.name)
        return "".join(o)

    def expect(self, wt, mname, fname):
        return ("            if (wt != %d) [[unlikely]] {\n"
                "                return r.wrong_wire_type(wt, %d, \"%s\", \"%s\");\n            }\n"
                % (wt, wt, mname, fname))

    def on_fail(self, mname, fname):
        return ("            if (p == nullptr) [[unlikely]] {\n"
                "                return r.at(\"%s\", \"%s\");\n            }\n" % (mname, fname))

    def merge_field(self, m, f):
        c = "m." + f.cname
        t = f.type
        o = []
        if f.label == "repeated" and t == "uint32":
            o.append("            if (wt == 2) {\n                p = r.packed_uint32(p, %s);\n"
                     "            } else {\n" % c)
            o.append("    " + self.expect(0, m.name, f.name).replace("\n            ", "\n                "))
            o.append("                std::uint64_t v = 0;\n                p = r.varint(p, v);\n"
                     "                if (p != nullptr) [[likely]] {\n"
                     "                    %s.push_back(static_cast<std::uint32_t>(v));\n                }\n"
                     "            }\n" % c)
            o.append(self.on_fail(m.name, f.name))
            return "".join(o)
        if t in ("string", "bytes") or t in self.by_name:
            o.append(self.expect(2, m.name, f.name))
            if t in self.by_name:
                if f.label == "repeated":
                    # Room for every element that is really there, so that large lists of large
                    # records are not moved again and again as they grow.
                    o.append("            if (%s.empty()) {\n"
                             "                %s.reserve(wire::count_field(at, limit, 0x%X));\n            }\n"
                             % (c, c, (f.number << 3) | 2))
                    target = "%s.emplace_back()" % c
                else:
                    o.append("            if (!%s) {\n                %s.emplace();\n            }\n" % (c, c))
                    target = "*" + c
                o.append("            p = nested(%s, p, r, budget);\n" % target)
            else:
                target = "%s.emplace_back()" % c if f.label == "repeated" else c
                fn = "string" if t == "string" else "bytes"
                o.append("            p = r.%s(p, %s);\n" % (fn, target))
            o.append(self.on_fail(m.name, f.name))
            return "".join(o)
        o.append(self.expect(0, m.name, f.name))
        o.append("            std::uint64_t v = 0;\n            p = r.varint(p, v);\n")
        o.append(self.on_fail(m.name, f.name))
        conv = {
            "bool": "v != 0",
            "uint32": "static_cast<std::uint32_t>(v)",
            "int32": "static_cast<std::int32_t>(static_cast<std::uint32_t>(v))",
            "uint64": "v",
            "int64": "static_cast<std::int64_t>(v)",
        }[t]
        o.append("            %s = %s;\n" % (c, conv))
        return "".join(o)

    def gen_public(self):
        o = []
        env = self.root
        oname, members = env.oneof
        o.append("std::uint64_t %s_encoded_len(const %s& e) { return len(e); }\n\n" % (env.snake, env.name))
        for f in members:
            o.append("std::uint64_t %s_encoded_len(const %s& m) { return len(m); }\n" % (f.name, f.type))
        o.append("\n")
        # The envelope's own fields are written here rather than by a generic write, so that the
        # payload member's length is computed once for both the buffer size and its length varint.
        o.append("void encode_%s(const %s& e, std::vector<std::uint8_t>& out) {\n"
                 "    std::uint64_t n = 0;\n" % (env.snake, env.name))
        for f in env.fields:
            o.append(self.len_field(f).replace("\n    ", "\n    ").replace("m.", "e."))
        o.append("    std::uint64_t body = 0;\n    std::uint64_t container = 0;\n    if (e.%s) {\n"
                 "        switch (e.%s->which()) {\n" % (oname, oname))
        for f in members:
            o.append("        case %d: {\n            const auto& c = %s;\n"
                     "            body = body_len(c);\n            container = field_len(c, body);\n"
                     "            break;\n        }\n" % (f.number, self.held(env, f, "e." + oname)))
        o.append("        default: break;\n        }\n"
                 "        n = add(n, add(%d, wire::delimited_len(container)));\n    }\n" % self.kw(members[0].number))
        o.append("    std::uint8_t* p = wire::grow(out, n);\n    std::uint8_t* start = p;\n")
        for f in env.fields:
            o.append(self.write_field(f).replace("m.", "e."))
        o.append("    if (e.%s) {\n        switch (e.%s->which()) {\n" % (oname, oname))
        for f in members:
            o.append("        case %d:\n" % f.number)
            o.append(emit_key(f.number, 2, "            "))
            o.append("            p = write_body(%s, body, wire::put_varint(p, container));\n"
                     "            break;\n" % self.held(env, f, "e." + oname))
        o.append("        default: break;\n        }\n    }\n    wire::check_written(p, start, n);\n}\n\n")
        for c in self.containers:
            if self.empty_per_tag(c):
                continue
            o.append("void encode_%s_%s(const %s& m, std::vector<std::uint8_t>& out) {\n"
                     "    const std::uint64_t body = body_len(m);\n    const std::uint64_t n = field_len(m, body);\n"
                     "    std::uint8_t* start = wire::grow(out, n);\n"
                     "    wire::check_written(write_body(m, body, start), start, n);\n}\n\n"
                     % (c.snake, c.oneof[0], c.name))
        for c in self.containers:
            if self.empty_per_tag(c):
                o.append(self.member_encoders(c))
        o.append("namespace wire {{\n\n"
                 "tl::expected<{n}, DecodeError> decode_{s}_fields(std::span<const std::uint8_t> in) {{\n"
                 "    // A null position means failure, so an empty input must not start at null.\n"
                 "    static constexpr std::uint8_t NOTHING = 0;\n"
                 "    const std::uint8_t* begin = in.empty() ? &NOTHING : in.data();\n"
                 "    {n} e;\n    Reader r(std::span<const std::uint8_t>(begin, in.size()));\n"
                 "    if (merge(e, begin, begin + in.size(), r, ENVELOPE_BUDGET) == nullptr) {{\n"
                 "        return tl::make_unexpected(r.take_error());\n    }}\n    return e;\n}}\n\n"
                 "}} // namespace wire\n\n".format(n=env.name, s=env.snake))
        return "".join(o)

    # One encoder per member of a container: the member's key, length and fields.
    def member_encoders(self, c):
        o = []
        for f in c.oneof[1]:
            k = self.kw(f.number)
            if f.type == "Empty":
                o.append("void encode_%s_%d(std::vector<std::uint8_t>& out) {\n"
                         "    std::uint8_t* p = wire::grow(out, %d);\n" % (snake(self.empty_member(c)), f.number, k + 1))
                o.append(emit_key(f.number, 2, "    "))
                o.append("    *p = 0;\n}\n\n")
            else:
                o.append("void encode_%s(const %s& m, std::vector<std::uint8_t>& out) {\n"
                         "    const std::uint64_t body = len(m);\n"
                         "    const std::uint64_t n = add(%d, wire::delimited_len(body));\n"
                         "    std::uint8_t* p = wire::grow(out, n);\n"
                         "    std::uint8_t* start = p;\n" % (self.by_name[f.type].snake, f.type, k))
                o.append(emit_key(f.number, 2, "    "))
                o.append("    wire::check_written(write(m, wire::put_varint(p, body)), start, n);\n}\n\n")
        return "".join(o)


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def main():
    if len(sys.argv) != 5 or not sys.argv[4].isdigit():
        fail("usage: generate.py SCHEMA.proto OUT_HEADER OUT_DIR SOURCES")
    schema = sys.argv[1]
    with open(schema, encoding="utf-8") as f:
        messages = parse(schema, f.read())
    g = Gen(os.path.basename(schema), messages)
    write_if_changed(sys.argv[2], g.header())
    write_if_changed(os.path.join(sys.argv[3], "codec.hpp"), g.declarations())
    for i, text in enumerate(g.sources(int(sys.argv[4]))):
        write_if_changed(os.path.join(sys.argv[3], "messages_%d.cpp" % i), text)


if __name__ == "__main__":
    main()
