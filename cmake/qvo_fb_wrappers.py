#!/usr/bin/env python3
"""Writes the Qvfsx<Table>Proto wrapper classes of FlatBuffers tables.

    qvo_fb_wrappers.py SCHEMA.fbs LIST.wrappers OUT_DIR

Reads the tables and enumerations of SCHEMA.fbs and the wrapper list, and writes
OUT_DIR/<schema>_proto.h and OUT_DIR/<schema>_proto.cc (schema = the .fbs file's base name).

The list has one entry per line ('#' starts a comment):
    include <header>            a header the wrappers need (nested wrappers of other schemas)
    names <Enum> ...            enumerations that get EnumNames<Enum>/EnumName<Enum> functions
    <Table> [field=Nested ...] [add:field=name ...]
        a wrapper of <Table>; field=Nested: the string field holds an encoded Nested table,
        read through Nested's wrapper (field=bytes: opaque encoded bytes); add:field=name: an
        operation `name` appending one element to the list field.
Every enumeration of the schema is written as an `enum class` of the same name and values.
"""

import os
import re
import sys

SCALARS = {
    "bool": "bool", "byte": "int8_t", "int8": "int8_t", "ubyte": "uint8_t", "uint8": "uint8_t",
    "short": "int16_t", "int16": "int16_t", "ushort": "uint16_t", "uint16": "uint16_t",
    "int": "int32_t", "int32": "int32_t", "uint": "uint32_t", "uint32": "uint32_t",
    "long": "int64_t", "int64": "int64_t", "ulong": "uint64_t", "uint64": "uint64_t",
    "float": "float", "float32": "float", "double": "double", "float64": "double",
}


def fail(msg):
    sys.stderr.write("qvo_fb_wrappers: %s\n" % msg)
    sys.exit(1)


def strip_comments(text):
    return re.sub(r"//[^\n]*", "", text)


def parse_schema(path):
    text = strip_comments(open(path).read())
    ns = re.search(r"\bnamespace\s+([\w.]+)\s*;", text)
    namespace = ns.group(1).replace(".", "::") if ns else ""
    enums = {}
    for m in re.finditer(r"\benum\s+(\w+)\s*:\s*(\w+)\s*\{([^}]*)\}", text):
        name, base, body = m.group(1), m.group(2), m.group(3)
        values, nxt = [], 0
        for item in [x.strip() for x in body.split(",") if x.strip()]:
            if "=" in item:
                n, v = [x.strip() for x in item.split("=")]
                nxt = int(v, 0)
            else:
                n = item
            values.append((n, nxt))
            nxt += 1
        enums[name] = {"base": SCALARS[base], "values": values}
    tables = {}
    for m in re.finditer(r"\btable\s+(\w+)\s*\{([^}]*)\}", text):
        fields = []
        for decl in [d.strip() for d in m.group(2).split(";") if d.strip()]:
            fm = re.match(r"(\w+)\s*:\s*(\[?\s*\w+\s*\]?)\s*(?:=\s*([^()]+?))?\s*(\(.*\))?$", decl, re.S)
            if not fm:
                fail("cannot read field '%s' of %s" % (decl, m.group(1)))
            fname, ftype, fdef = fm.group(1), fm.group(2).replace(" ", ""), fm.group(3)
            fields.append({"name": fname, "type": ftype, "default": fdef.strip() if fdef else None,
                           "slot": len(fields)})
        tables[m.group(1)] = fields
    return namespace, enums, tables


def parse_list(path):
    includes, names, wrappers = [], [], []
    for raw in open(path):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if words[0] == "include":
            includes.append(words[1])
        elif words[0] == "names":
            names.extend(words[1:])
        else:
            nested, adds = {}, {}
            for w in words[1:]:
                if w.startswith("add:"):
                    f, n = w[4:].split("=")
                    adds[f] = n
                else:
                    f, n = w.split("=")
                    nested[f] = n
            wrappers.append({"table": words[0], "nested": nested, "adds": adds})
    return includes, names, wrappers


def cap(name):
    return name[0].upper() + name[1:]


class Field:
    def __init__(self, f, enums, tables, wrapped, nested, namespace):
        self.name, self.slot = f["name"], f["slot"]
        self.vt = 4 + 2 * self.slot
        t = f["type"]
        self.member = "_" + self.name
        self.getter, self.setter = "get" + cap(self.name), "set" + cap(self.name)
        self.nested = nested
        if t.startswith("["):
            inner = t[1:-1]
            if inner == "string":
                self.kind = "strings"
                self.cpp = "std::shared_ptr<std::vector<QvfsxFbWrapper::Bytes>>"
            elif inner in tables:
                if inner not in wrapped:
                    fail("list %s of %s is not wrapped" % (self.name, inner))
                self.kind = "tables"
                self.elem = inner
                self.cpp = "std::shared_ptr<std::vector<std::shared_ptr<%sProto>>>" % inner
                self.fbtable = "%s::%s" % (namespace, inner)
            else:
                fail("unsupported list type %s" % t)
        elif t == "string":
            self.kind = "nested" if nested else "string"
            self.cpp = "Bytes"
        elif t in SCALARS:
            self.kind = "bool" if t == "bool" else "scalar"
            self.cpp = SCALARS[t]
            self.store = self.cpp
            self.default = scalar_default(f["default"], t)
            if t == "bool" and self.default == "true":
                # Held as a byte at its default 1, read again from the table while it is 1.
                self.kind = "booltrue"
                self.store = "uint8_t"
        elif t in enums:
            self.kind = "enum"
            self.cpp = t
            self.store = enums[t]["base"]
            d = f["default"]
            if d is None:
                self.default = "0"
            else:
                known = dict(enums[t]["values"])
                self.default = str(known[d]) if d in known else str(int(d, 0))
        else:
            fail("unsupported field type %s" % t)


def scalar_default(d, t):
    if t == "bool":
        return "true" if d == "true" else "false"
    if d is None:
        return "0.0f" if t in ("float", "float32") else ("0.0" if t in ("double", "float64") else "0")
    if t in ("float", "float32"):
        v = d if ("." in d or "e" in d.lower()) else d + ".0"
        return v + "f"
    if t in ("double", "float64"):
        return d if "." in d else d + ".0"
    return d


def generate(schema, listfile, outdir):
    base = os.path.splitext(os.path.basename(schema))[0]
    namespace, enums, tables = parse_schema(schema)
    includes, names, wrappers = parse_list(listfile)
    wrapped = {w["table"] for w in wrappers}
    for w in wrappers:
        if w["table"] not in tables:
            fail("%s is not a table of %s" % (w["table"], schema))
    classes = []
    for w in wrappers:
        fields = [Field(f, enums, tables, wrapped, w["nested"].get(f["name"]), namespace) for f in tables[w["table"]]]
        if len(fields) > 64:
            fail("%s has more than 64 fields" % w["table"])
        for f in w["nested"]:
            if f not in [x.name for x in fields]:
                fail("%s has no field %s" % (w["table"], f))
        # String and nested-bytes fields get the slots of the wrapper's block of strings.
        textual = [f for f in fields if f.kind in ("string", "nested")]
        for i, f in enumerate(textual):
            f.textSlot = i
        for f in fields:
            f.textSlots = len(textual)
        classes.append({"table": w["table"], "cls": w["table"] + "Proto", "fields": fields, "adds": w["adds"]})
    for cl in classes:
        # Wrappers with a list of this table: they attach the elements they make.
        cl["listedBy"] = sorted({o["cls"] for o in classes for f in o["fields"]
                                 if f.kind == "tables" and f.elem == cl["table"]})
    tool = os.path.basename(sys.argv[0])
    src = "%s and %s" % (os.path.basename(schema), os.path.basename(listfile))
    h, c = [], []
    h.append("// Wrappers of the tables of %s, written by %s: do not edit." % (src, tool))
    h.append("#pragma once\n")
    h.append("#include <cstddef>\n#include <cstdint>\n#include <memory>\n#include <string>\n#include <vector>\n")
    h.append('#include "proto/qvfsx_fb_wrapper.h"')
    for inc in includes:
        h.append('#include "%s"' % inc)
    h.append("")
    if classes:
        h.append("namespace %s {" % namespace)
        for cl in classes:
            h.append("struct %s;" % cl["table"])
        h.append("}  // namespace %s\n" % namespace)
    for en, e in enums.items():
        vals = ", ".join("%s = %d" % (n, v) for n, v in e["values"])
        h.append("enum class %s : %s { %s };" % (en, e["base"], vals))
        if en in names:
            h.append("// The names of the values in value order, ended by a null entry.")
            h.append("const char* const* EnumNames%s();" % en)
            h.append("// The name of one value; empty outside the enumeration.")
            h.append("const char* EnumName%s(%s value);" % (en, en))
    h.append("")
    for cl in classes:
        h.append("class %s;" % cl["cls"])
    h.append("")
    for cl in classes:
        emit_class_decl(h, cl, namespace)

    c.append("// Written by %s from %s: do not edit." % (tool, src))
    c.append('#include "%s/%s_proto.h"\n' % (os.path.basename(outdir), base))
    c.append("#include <flatbuffers/flatbuffers.h>\n")
    c.append('#include "fbs/%s_generated.h"' % base)
    c.append('#include "proto/qvfsx_fb_wrapper_inl.h"\n')
    for en, e in enums.items():
        if en not in names:
            continue
        vals = e["values"]
        if [v for _, v in vals] != list(range(len(vals))):
            fail("name table of %s needs values 0, 1, ..." % en)
        c.append("const char* const* EnumNames%s() {" % en)
        c.append("  static const char* const names[] = {%s, nullptr};" % ", ".join('"%s"' % n for n, _ in vals))
        c.append("  return names;\n}\n")
        c.append("const char* EnumName%s(%s value) {" % (en, en))
        c.append("  const auto i = static_cast<int>(value);")
        c.append("  return i < 0 || i >= %d ? \"\" : EnumNames%s()[i];\n}\n" % (len(vals), en))
    for cl in classes:
        emit_class_def(c, cl, namespace)
    outh = os.path.join(outdir, base + "_proto.h")
    outc = os.path.join(outdir, base + "_proto.cc")
    os.makedirs(outdir, exist_ok=True)
    write_if_changed(outh, "\n".join(h) + "\n")
    write_if_changed(outc, "\n".join(c) + "\n")


def write_if_changed(path, text):
    if os.path.exists(path) and open(path).read() == text:
        return
    with open(path, "w") as f:
        f.write(text)


def emit_class_decl(h, cl, ns):
    cls, fields = cl["cls"], cl["fields"]
    h.append("class %s : public QvfsxFbWrapper {" % cls)
    h.append(" public:")
    h.append("  using Table = %s::%s;" % (ns, cl["table"]))
    h.append("  // String and nested-bytes fields: the slots of the wrapper's block of strings.")
    h.append("  static constexpr unsigned kStringSlots = %d;\n" % len([f for f in fields if f.kind in ("string", "nested")]))
    # Not defaulted: g++ clears a defaulted constructor's whole object with one `rep stos`, whose
    # start-up cost and stalled reads afterwards outweigh the member stores themselves.
    h.append("  %s() {}" % cls)
    h.append("  // An element of a decoded list: reads `element` in its parent's bytes.")
    h.append("  %s(const Table* element, Bytes parentBytes, std::shared_ptr<ChangeMark> parent = nullptr);\n" % cls)
    h.append("  // Null for null bytes or bytes that do not verify as the table.")
    h.append("  static std::shared_ptr<%s> fromData(const Bytes& bytes);" % cls)
    h.append("  // The table encoded in the `size` bytes at `data` inside `owner` (a field of a parent),")
    h.append("  // verified and read in place; null when empty or they do not verify.")
    h.append("  static std::shared_ptr<%s> fromNested(const Bytes& owner, const void* data, std::size_t size);" % cls)
    h.append("  // Likewise, made in cell `cell` of `cells` when that cell is still free.")
    h.append("  static std::shared_ptr<%s> fromNestedCell(const std::shared_ptr<QvfsxNestedCells<%s>>& cells, std::size_t cell," % (cls, cls))
    h.append("                                          const Bytes& owner, const void* data, std::size_t size);")
    h.append("  bool decode(const Bytes& bytes);")
    h.append("  Bytes encode();")
    h.append("  flatbuffers::Offset<Table> toOffset(flatbuffers::FlatBufferBuilder& builder);\n")
    for f in fields:
        if f.kind == "nested":
            h.append("  const Bytes& %sData();" % f.getter)
            h.append("  void %sData(Bytes value);" % f.setter)
            if f.nested != "bytes":
                h.append("  // Null when the bytes are absent, empty or do not verify.")
                h.append("  std::shared_ptr<%sProto> %s();" % (f.nested, f.getter))
        else:
            ret = "const %s&" % f.cpp if f.kind in ("string", "strings", "tables") else f.cpp
            h.append("  %s %s();" % (ret, f.getter))
            arg = "%s value" % f.cpp
            h.append("  void %s(%s);" % (f.setter, arg))
        if f.name in cl["adds"]:
            elem = "Bytes" if f.kind == "strings" else "std::shared_ptr<%sProto>" % f.elem
            h.append("  void %s(%s value);" % (cl["adds"][f.name], elem))
    h.append("\n protected:")
    h.append("  uint32_t buildInto(flatbuffers::FlatBufferBuilder& builder) override;")
    if cl["listedBy"]:
        h.append("\n private:")
        for parent in cl["listedBy"]:
            h.append("  friend class %s;" % parent)
        h.append("  // Gives the `n` elements of a list, just made, their cells.")
        h.append("  static void shareCells(%s* elems, std::size_t n);" % cls)
    h.append("\n private:")
    for f in fields:
        if f.kind in ("scalar", "enum"):
            h.append("  %s %s = %s;" % (f.store, f.member, f.default))
        elif f.kind == "booltrue":
            h.append("  uint8_t %s = 1;" % f.member)
        elif f.kind == "bool":
            h.append("  bool %s = %s;" % (f.member, f.default))
        elif f.kind == "nested":
            h.append("  Bytes %sData;" % f.member)
            if f.nested != "bytes":
                h.append("  std::shared_ptr<%sProto> %s;" % (f.nested, f.member))
                h.append("  QvfsxCellsRef<QvfsxNestedCells<%sProto>> %sCells;" % (f.nested, f.member))
        else:
            h.append("  %s %s;" % (f.cpp, f.member))
    h.append("};\n")


def emit_class_def(c, cl, ns):
    cls, fields = cl["cls"], cl["fields"]
    tbl = "%s::%s" % (ns, cl["table"])
    c.append("%s::%s(const Table* element, Bytes parentBytes, std::shared_ptr<ChangeMark> parent)" % (cls, cls))
    c.append("    : QvfsxFbWrapper(element, std::move(parentBytes), std::move(parent)) {}\n")
    c.append("std::shared_ptr<%s> %s::fromData(const Bytes& bytes) {" % (cls, cls))
    c.append("  if (!bytes) {\n    return nullptr;\n  }")
    c.append("  auto wrapper = std::make_shared<%s>();" % cls)
    c.append("  return wrapper->decode(bytes) ? wrapper : nullptr;\n}\n")
    verify = "[](flatbuffers::Verifier& v) { return v.VerifyBuffer<%s>(nullptr); }" % tbl
    c.append("std::shared_ptr<%s> %s::fromNested(const Bytes& owner, const void* data, std::size_t size) {" % (cls, cls))
    c.append("  auto wrapper = std::make_shared<%s>();" % cls)
    c.append("  return wrapper->decodeNested(owner, data, size, %s) ? wrapper : nullptr;\n}\n" % verify)
    c.append("std::shared_ptr<%s> %s::fromNestedCell(const std::shared_ptr<QvfsxNestedCells<%s>>& cells, std::size_t cell," % (cls, cls, cls))
    c.append("                                          const Bytes& owner, const void* data, std::size_t size) {")
    c.append("  %s* wrapper = cells->make(cell);" % cls)
    c.append("  if (wrapper == nullptr) {\n    return fromNested(owner, data, size);\n  }")
    c.append("  return wrapper->decodeNested(owner, data, size, %s) ? std::shared_ptr<%s>(cells, wrapper) : nullptr;\n}\n" % (verify, cls))
    if cl["listedBy"]:
        nested = [f for f in fields if f.kind == "nested" and f.nested != "bytes"]
        c.append("void %s::shareCells(%s* elems, std::size_t n) {" % (cls, cls))
        if any(f.kind in ("string", "nested") for f in fields):
            c.append("  const auto strings = std::make_shared<QvfsxStringCells>(n, kStringSlots);")
        else:
            c.append("  const std::shared_ptr<QvfsxStringCells> strings;")
        for f in nested:
            c.append("  const auto %s = std::make_shared<QvfsxNestedCells<%sProto>>(n);" % (f.name, f.nested))
        c.append("  for (std::size_t i = 0; i < n; ++i) {")
        c.append("    elems[i].useStringCells(strings, i);")
        for f in nested:
            c.append("    elems[i].%sCells.cells = %s;" % (f.member, f.name))
        c.append("  }\n}\n")
    c.append("bool %s::decode(const Bytes& bytes) {" % cls)
    c.append("  return decodeBytes(bytes, %s);\n}\n" % verify)
    c.append("QvfsxFbWrapper::Bytes %s::encode() { return encodeBytes(); }\n" % cls)
    c.append("uint32_t %s::buildInto(flatbuffers::FlatBufferBuilder& builder) { return toOffset(builder).o; }\n" % cls)
    # toOffset: strings, nested bytes and lists first, then the table in descending slot order.
    c.append("flatbuffers::Offset<%s> %s::toOffset(flatbuffers::FlatBufferBuilder& builder) {" % (tbl, cls))
    for f in fields:
        if f.kind == "string":
            c.append("  const uint32_t %s = stringOffset(builder, %s());" % (f.name, f.getter))
        elif f.kind == "nested":
            c.append("  const uint32_t %s = stringOffset(builder, %sData());" % (f.name, f.getter))
        elif f.kind in ("strings", "tables"):
            if f.kind == "strings":
                item = "flatbuffers::String"
                make = "s ? builder.CreateString(s->data(), s->size()) : builder.CreateString(\"\", 0)"
            else:
                item = f.fbtable
                make = "s ? s->toOffset(builder) : %sProto().toOffset(builder)" % f.elem
            c.append("  uint32_t %s = 0;" % f.name)
            c.append("  if (const auto list = %s()) {" % f.getter)
            c.append("    std::vector<flatbuffers::Offset<%s>> items;" % item)
            c.append("    items.reserve(list->size());")
            c.append("    for (const auto& s : *list) {")
            c.append("      items.push_back(%s);" % make)
            c.append("    }")
            c.append("    %s = builder.CreateVector(items).o;" % f.name)
            c.append("  }")
    c.append("  const auto start = builder.StartTable();")
    # Scalars through the base's inline readers (what their getters do), not a call per field.
    for f in sorted(fields, key=lambda x: -x.slot):
        if f.kind in ("scalar", "enum"):
            c.append("  builder.AddElement<%s>(%d, lazyScalar<%s>(%s, %s, %d, %d), %s);" % (f.store, f.vt, f.store, f.member, f.default, f.vt, f.slot, f.default))
        elif f.kind == "bool":
            c.append("  builder.AddElement<uint8_t>(%d, lazyBool(%s, %d, %d) ? 1 : 0, %d);" % (f.vt, f.member, f.vt, f.slot, 1 if f.default == "true" else 0))
        elif f.kind == "booltrue":
            c.append("  builder.AddElement<uint8_t>(%d, lazyScalar<uint8_t>(%s, 1, %d, %d) != 0 ? 1 : 0, 1);" % (f.vt, f.member, f.vt, f.slot))
        else:
            c.append("  if (%s != 0) {" % f.name)
            c.append("    builder.AddOffset(%d, flatbuffers::Offset<void>(%s));" % (f.vt, f.name))
            c.append("  }")
    c.append("  return flatbuffers::Offset<%s>(builder.EndTable(start));\n}\n" % tbl)
    for f in fields:
        if f.kind == "scalar":
            c.append("%s %s::%s() { return lazyScalar<%s>(%s, %s, %d, %d); }\n" % (f.cpp, cls, f.getter, f.store, f.member, f.default, f.vt, f.slot))
            c.append("void %s::%s(%s value) { setScalar<%s>(%s, value, %s, %d, %d); }\n" % (cls, f.setter, f.cpp, f.store, f.member, f.default, f.vt, f.slot))
        elif f.kind == "enum":
            c.append("%s %s::%s() { return static_cast<%s>(lazyScalar<%s>(%s, %s, %d, %d)); }\n" % (f.cpp, cls, f.getter, f.cpp, f.store, f.member, f.default, f.vt, f.slot))
            c.append("void %s::%s(%s value) { setScalar<%s>(%s, static_cast<%s>(value), %s, %d, %d); }\n" % (cls, f.setter, f.cpp, f.store, f.member, f.store, f.default, f.vt, f.slot))
        elif f.kind == "booltrue":
            c.append("bool %s::%s() { return lazyScalar<uint8_t>(%s, 1, %d, %d) != 0; }\n" % (cls, f.getter, f.member, f.vt, f.slot))
            c.append("void %s::%s(bool value) { setScalar<uint8_t>(%s, value ? 1 : 0, 1, %d, %d); }\n" % (cls, f.setter, f.member, f.vt, f.slot))
        elif f.kind == "bool":
            c.append("bool %s::%s() { return lazyBool(%s, %d, %d); }\n" % (cls, f.getter, f.member, f.vt, f.slot))
            c.append("void %s::%s(bool value) { setBool(%s, value, %d, %d); }\n" % (cls, f.setter, f.member, f.vt, f.slot))
        elif f.kind == "string":
            c.append("const QvfsxFbWrapper::Bytes& %s::%s() {\n  lazyString(%s, %d, %d, %d);\n  return %s;\n}\n" % (cls, f.getter, f.member, f.vt, f.textSlot, f.textSlots, f.member))
            # swap, not move-assign: g++ moves the argument with one 16-byte load of what the caller
            # just stored as two 8-byte halves, which stalls on the store buffer.
            c.append("void %s::%s(Bytes value) {\n  %s.swap(value);\n  markDirty();\n}\n" % (cls, f.setter, f.member))
        elif f.kind == "nested":
            has = f.nested != "bytes"
            c.append("const QvfsxFbWrapper::Bytes& %s::%sData() {" % (cls, f.getter))
            # A nested wrapper made before reads the same field (in place): it is kept.
            c.append("  lazyString(%sData, %d, %d, %d);" % (f.member, f.vt, f.textSlot, f.textSlots))
            c.append("  return %sData;\n}\n" % f.member)
            c.append("void %s::%sData(Bytes value) {\n  %sData.swap(value);" % (cls, f.setter, f.member))
            if has:
                c.append("  %s.reset();" % f.member)
            c.append("  markDirty();\n}\n")
            if has:
                c.append("std::shared_ptr<%sProto> %s::%s() {" % (f.nested, cls, f.getter))
                c.append("  if (!%s) {" % f.member)
                c.append("    if (%sData || root() == nullptr) {" % f.member)
                c.append("      %s = %sProto::fromData(%sData);" % (f.member, f.nested, f.member))
                c.append("    } else if (const auto* s = reinterpret_cast<const flatbuffers::Table*>(root())")
                c.append("                                    ->GetPointer<const flatbuffers::String*>(%d)) {" % f.vt)
                c.append("      // Read where it lies in this wrapper's bytes; verified on its own.")
                c.append("      %s = %sCells.cells" % (f.member, f.member))
                c.append("          ? %sProto::fromNestedCell(%sCells.cells, cell(), bytes(), s->data(), s->size())" % (f.nested, f.member))
                c.append("          : %sProto::fromNested(bytes(), s->data(), s->size());" % f.nested)
                c.append("    }\n  }")
                c.append("  return %s;\n}\n" % f.member)
        elif f.kind in ("strings", "tables"):
            if f.kind == "strings":
                item, elem = "flatbuffers::String", "Bytes"
                make = "std::make_shared<std::string>(list->Get(i)->data(), list->Get(i)->size())"
            else:
                item, elem = f.fbtable, "std::shared_ptr<%sProto>" % f.elem
                make = "block, &block[i]"
            c.append("const %s& %s::%s() {" % (f.cpp, cls, f.getter))
            c.append("  if (!%s && root() != nullptr) {" % f.member)
            c.append("    const auto* list = reinterpret_cast<const flatbuffers::Table*>(root())")
            c.append("        ->GetPointer<const flatbuffers::Vector<flatbuffers::Offset<%s>>*>(%d);" % (item, f.vt))
            c.append("    if (list != nullptr) {")
            c.append("      auto items = std::make_shared<std::vector<%s>>();" % elem)
            c.append("      items->reserve(list->size());")
            if f.kind == "tables":
                # One allocation for all the elements; each shares it.
                c.append("      std::shared_ptr<%sProto[]> block = std::make_shared<%sProto[]>(list->size());" % (f.elem, f.elem))
                c.append("      const auto& mark = childMark();")
            c.append("      for (flatbuffers::uoffset_t i = 0; i < list->size(); ++i) {")
            if f.kind == "tables":
                c.append("        block[i].attach(list->Get(i), bytes(), mark);")
                c.append("        items->emplace_back(%s);" % make)
            else:
                c.append("        items->push_back(%s);" % make)
            c.append("      }")
            if f.kind == "tables":
                c.append("      %sProto::shareCells(block.get(), list->size());" % f.elem)
            c.append("      %s = std::move(items);" % f.member)
            c.append("    }\n  }")
            c.append("  return %s;\n}\n" % f.member)
            c.append("void %s::%s(%s value) {\n  %s.swap(value);\n  markDirty();\n}\n" % (cls, f.setter, f.cpp, f.member))
        if f.name in cl["adds"]:
            elem = "Bytes" if f.kind == "strings" else "std::shared_ptr<%sProto>" % f.elem
            c.append("void %s::%s(%s value) {" % (cls, cl["adds"][f.name], elem))
            c.append("  %s();  // the elements already held come first" % f.getter)
            vec = "std::vector<Bytes>" if f.kind == "strings" else "std::vector<std::shared_ptr<%sProto>>" % f.elem
            c.append("  if (!%s) {\n    %s = std::make_shared<%s>();\n  }" % (f.member, f.member, vec))
            c.append("  %s->push_back(std::move(value));\n  markDirty();\n}\n" % f.member)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        fail("usage: qvo_fb_wrappers.py SCHEMA.fbs LIST.wrappers OUT_DIR")
    generate(sys.argv[1], sys.argv[2], sys.argv[3])
