#!/usr/bin/env python3
"""Writes the checks the cache_reply fuzz target runs over every generated table wrapper.

    fb_wrapper_checks.py OUT.h ORDER.txt SCHEMA.fbs LIST.wrappers [SCHEMA.fbs LIST.wrappers ...]

Reads each schema and wrapper list as cmake/qvo_fb_wrappers.py does and writes, per wrapper W of
table T:
  same_T(W&, const T*)      every getter of W against FlatBuffers' generated reader of the same
                            table (a nested table: the wrapper present exactly when its bytes verify);
  equal_T(W&, W&)           two wrappers read alike, field by field, nested and listed ones included;
  copy_T(W&)                a new wrapper given W's values through its setters;
  scalars_T                 a table of W's scalar setters, each changing one field;
  check_T(bytes, choice)    fromData, every getter, encode of the unchanged wrapper, the round trip
                            of a copy, one scalar changed in place and one listed element changed.
and kFbTables, the list of (table name, check): first the tables ORDER.txt names, one a line, in
its order (a name no list wraps any more keeps its place, without a check), then the others by
name. The fuzz input's first byte picks a table by its place, so a kept corpus keeps its meaning
as long as ORDER.txt only grows: append a new table's name there.
"""

import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(os.path.dirname(os.path.dirname(HERE)), "cmake", "qvo_fb_wrappers.py")


def load_generator():
    spec = importlib.util.spec_from_file_location("qvo_fb_wrappers", GEN)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def fb_accessor(name):
    # flatc appends '_' to field names that are C++ keywords; none of the schemas uses one.
    return name


def main():
    if len(sys.argv) < 5 or len(sys.argv) % 2 != 1:
        sys.stderr.write(__doc__)
        sys.exit(1)
    gen = load_generator()
    out, order_file = sys.argv[1], sys.argv[2]
    pairs = [(sys.argv[i], sys.argv[i + 1]) for i in range(3, len(sys.argv), 2)]
    classes, includes, known = [], [], {}
    for schema, listfile in pairs:
        base = os.path.splitext(os.path.basename(schema))[0]
        includes.append('#include "fbproto/%s_proto.h"' % base)
        includes.append('#include "fbs/%s_generated.h"' % base)
        namespace, enums, tables = gen.parse_schema(schema)
        _, _, wrappers = gen.parse_list(listfile)
        wrapped = {w["table"] for w in wrappers}
        for w in wrappers:
            fields = [gen.Field(f, enums, tables, wrapped, w["nested"].get(f["name"]), namespace)
                      for f in tables[w["table"]]]
            cl = {"table": w["table"], "ns": namespace, "fields": fields}
            classes.append(cl)
            known[w["table"]] = cl
    h = []
    h.append("// Checks of the generated table wrappers for the cache_reply fuzz target, written by %s: do not edit."
             % os.path.basename(sys.argv[0]))
    h.append("#pragma once\n")
    h.append("#include <flatbuffers/flatbuffers.h>\n")
    h.append("#include <memory>\n#include <string>\n#include <vector>\n")
    h.extend(includes)
    h.append('#include "fb_check_support.h"\n')
    h.append("namespace fbcheck {\n")
    for cl in classes:
        t, ns = cl["table"], cl["ns"]
        h.append("void same_%s(%sProto& w, const %s::%s* t);" % (t, t, ns, t))
        h.append("void equal_%s(%sProto& a, %sProto& b);" % (t, t, t))
    h.append("")
    for cl in classes:
        emit(h, cl, known)
    order = [line.split("#", 1)[0].strip() for line in open(order_file)]
    order = [n for n in order if n]
    placed = order + sorted(n for n in known if n not in order)
    h.append("inline const Table kFbTables[] = {")
    for name in placed:
        if name in known:
            h.append('    {"%s", &check_%s},' % (name, name))
        else:
            h.append('    {"%s", nullptr},' % name)
    h.append("};\n")
    h.append("}  // namespace fbcheck")
    text = "\n".join(h) + "\n"
    if os.path.exists(out) and open(out).read() == text:
        return
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as f:
        f.write(text)


def emit(h, cl, known):
    t, ns, fields = cl["table"], cl["ns"], cl["fields"]
    w = t + "Proto"
    fb = "%s::%s" % (ns, t)
    # same_: the wrapper against the generated reader.
    h.append("inline void same_%s(%s& w, const %s* t) {" % (t, w, fb))
    for f in fields:
        acc = "t->%s()" % fb_accessor(f.name)
        if f.kind in ("scalar", "enum"):
            h.append("  QVO_FUZZ_CHECK(sameScalar(static_cast<%s>(w.%s()), static_cast<%s>(%s)));" % (f.store, f.getter, f.store, acc))
        elif f.kind == "bool":
            h.append("  QVO_FUZZ_CHECK(w.%s() == %s);" % (f.getter, acc))
        elif f.kind == "string":
            h.append("  QVO_FUZZ_CHECK(sameString(w.%s(), %s));" % (f.getter, acc))
        elif f.kind == "nested":
            h.append("  QVO_FUZZ_CHECK(sameString(w.%sData(), %s));" % (f.getter, acc))
            if f.nested != "bytes":
                n = known[f.nested]
                nfb = "%s::%s" % (n["ns"], f.nested)
                h.append("  {")
                h.append("    const auto nested = w.%s();" % f.getter)
                h.append("    const std::string own = %s ? std::string(%s->data(), %s->size()) : std::string();" % (acc, acc, acc))
                h.append("    const bool ok = verifies<%s>(own);" % nfb)
                h.append("    QVO_FUZZ_CHECK((nested != nullptr) == ok);")
                h.append("    if (nested && ok) same_%s(*nested, flatbuffers::GetRoot<%s>(own.data()));" % (f.nested, nfb))
                h.append("  }")
        elif f.kind == "strings":
            h.append("  QVO_FUZZ_CHECK(sameStrings(w.%s(), %s));" % (f.getter, acc))
        elif f.kind == "tables":
            h.append("  {")
            h.append("    const auto& list = w.%s();" % f.getter)
            h.append("    const auto* v = %s;" % acc)
            h.append("    QVO_FUZZ_CHECK((list != nullptr) == (v != nullptr));")
            h.append("    if (v != nullptr) {")
            h.append("      QVO_FUZZ_CHECK(list->size() == v->size());")
            h.append("      for (flatbuffers::uoffset_t i = 0; i < v->size(); ++i) {")
            h.append("        QVO_FUZZ_CHECK((*list)[i] != nullptr);")
            h.append("        same_%s(*(*list)[i], v->Get(i));" % f.elem)
            h.append("      }")
            h.append("    }")
            h.append("  }")
    h.append("}\n")
    # equal_: two wrappers read alike.
    h.append("inline void equal_%s(%s& a, %s& b) {" % (t, w, w))
    for f in fields:
        if f.kind in ("scalar", "enum"):
            h.append("  QVO_FUZZ_CHECK(sameScalar(static_cast<%s>(a.%s()), static_cast<%s>(b.%s())));" % (f.store, f.getter, f.store, f.getter))
        elif f.kind == "bool":
            h.append("  QVO_FUZZ_CHECK(a.%s() == b.%s());" % (f.getter, f.getter))
        elif f.kind == "string":
            h.append("  QVO_FUZZ_CHECK(sameBytes(a.%s(), b.%s()));" % (f.getter, f.getter))
        elif f.kind == "nested":
            h.append("  QVO_FUZZ_CHECK(sameBytes(a.%sData(), b.%sData()));" % (f.getter, f.getter))
            if f.nested != "bytes":
                h.append("  {")
                h.append("    const auto x = a.%s();" % f.getter)
                h.append("    const auto y = b.%s();" % f.getter)
                h.append("    QVO_FUZZ_CHECK((x != nullptr) == (y != nullptr));")
                h.append("    if (x) equal_%s(*x, *y);" % f.nested)
                h.append("  }")
        elif f.kind == "strings":
            h.append("  QVO_FUZZ_CHECK(sameByteLists(a.%s(), b.%s()));" % (f.getter, f.getter))
        elif f.kind == "tables":
            h.append("  {")
            h.append("    const auto& x = a.%s();" % f.getter)
            h.append("    const auto& y = b.%s();" % f.getter)
            h.append("    QVO_FUZZ_CHECK((x != nullptr) == (y != nullptr));")
            h.append("    if (x) {")
            h.append("      QVO_FUZZ_CHECK(x->size() == y->size());")
            h.append("      for (std::size_t i = 0; i < x->size(); ++i) equal_%s(*(*x)[i], *(*y)[i]);" % f.elem)
            h.append("    }")
            h.append("  }")
    h.append("}\n")
    # copy_: the same values through the setters.
    h.append("inline std::shared_ptr<%s> copy_%s(%s& w) {" % (w, t, w))
    h.append("  auto c = std::make_shared<%s>();" % w)
    for f in fields:
        if f.kind == "nested":
            h.append("  c->%sData(w.%sData());" % (f.setter, f.getter))
        else:
            h.append("  c->%s(w.%s());" % (f.setter, f.getter))
    h.append("  return c;")
    h.append("}\n")
    # scalars_: one setter per scalar field, each giving its field another value.
    scalars = [f for f in fields if f.kind in ("scalar", "enum", "bool")]
    h.append("inline void changeScalar_%s(%s& w, unsigned choice) {" % (t, w))
    if scalars:
        h.append("  switch (choice %% %d) {" % len(scalars))
        for i, f in enumerate(scalars):
            if f.kind == "bool":
                h.append("    case %d: w.%s(!w.%s()); break;" % (i, f.setter, f.getter))
            elif f.kind == "enum":
                h.append("    case %d: w.%s(static_cast<%s>(otherValue(static_cast<%s>(w.%s()), choice))); break;"
                         % (i, f.setter, f.cpp, f.store, f.getter))
            else:
                h.append("    case %d: w.%s(otherValue(w.%s(), choice)); break;" % (i, f.setter, f.getter))
        h.append("  }")
    else:
        h.append("  (void)w;\n  (void)choice;")
    h.append("}\n")
    lists = [f for f in fields if f.kind == "tables"]
    # check_: the whole sequence over one input.
    h.append("inline void check_%s(const std::string& input, unsigned choice) {" % t)
    h.append("  const auto bytes = std::make_shared<std::string>(input);")
    h.append("  const auto w = %s::fromData(bytes);" % w)
    h.append("  QVO_FUZZ_CHECK((w != nullptr) == verifies<%s>(input));" % fb)
    h.append("  if (!w) return;")
    h.append("  same_%s(*w, flatbuffers::GetRoot<%s>(bytes->data()));" % (t, fb))
    h.append("  const auto unchanged = w->encode();")
    h.append("  QVO_FUZZ_CHECK(unchanged && *unchanged == input);")
    h.append("  QVO_FUZZ_CHECK(w->encode() == unchanged);")
    h.append("  const auto copy = copy_%s(*w);" % t)
    h.append("  const auto rebuilt = %s::fromData(copy->encode());" % w)
    h.append("  QVO_FUZZ_CHECK(rebuilt != nullptr);")
    h.append("  equal_%s(*w, *rebuilt);" % t)
    h.append("  QVO_FUZZ_CHECK(*bytes == input);")
    h.append("  {")
    h.append("    const auto changed = %s::fromData(bytes);" % w)
    h.append("    changeScalar_%s(*changed, choice);" % t)
    h.append("    const auto again = %s::fromData(changed->encode());" % w)
    h.append("    QVO_FUZZ_CHECK(again != nullptr);")
    h.append("    equal_%s(*changed, *again);" % t)
    h.append("    QVO_FUZZ_CHECK(*bytes == input);")
    h.append("  }")
    for f in lists:
        if not [x for x in known[f.elem]["fields"] if x.kind in ("scalar", "enum", "bool")]:
            continue
        h.append("  {")
        h.append("    const auto parent = %s::fromData(bytes);" % w)
        h.append("    const auto& list = parent->%s();" % f.getter)
        h.append("    if (list && !list->empty()) {")
        h.append("      changeScalar_%s(*(*list)[choice %% list->size()], choice);" % f.elem)
        h.append("      QVO_FUZZ_CHECK(parent->isDirty());")
        h.append("      const auto again = %s::fromData(parent->encode());" % w)
        h.append("      QVO_FUZZ_CHECK(again != nullptr);")
        h.append("      equal_%s(*parent, *again);" % t)
        h.append("      QVO_FUZZ_CHECK(*bytes == input);")
        h.append("    }")
        h.append("  }")
    h.append("}\n")


if __name__ == "__main__":
    main()
