#!/usr/bin/env python3
"""Groups a library's sources into unity units whose files cannot clash.

Usage: qvo_unity_groups.py <files per unit> <output file> <source>...

A unity unit includes its files one after another, so what one file declares at file scope (in
an anonymous namespace or static, a type, an alias, a macro, a using-directive) is seen by the
files after it. Two files share a unit only when neither declares at file scope a name the other
declares or uses unqualified, neither defines a macro the other names, and both open the same
namespaces with using-directives. A file that defines a macro before its last #include (the macro
configures a header) or holds other preprocessor forms is compiled alone. Files keep their order
inside a unit, and each goes to the first unit it fits in.

Declarations are found by the layout this tree keeps: file-scope declarations start at column 0
(namespace bodies are not indented).

Writes one line per source: its unit number, or "-" for a file compiled alone, a tab, the path.
"""
import re
import sys

COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
STRING = re.compile(r'R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
# Unqualified uses: a name after ".", "->" or "::" cannot resolve to another file's helper.
UNQUALIFIED = re.compile(r'(?<![\w.:>])([A-Za-z_]\w*)')
KEYWORDS = set('''alignas alignof auto bool char class const constexpr consteval constinit decltype
double enum explicit extern float friend inline int long mutable noexcept signed short static struct
thread_local typename union unsigned virtual void volatile'''.split())
PLAIN_DIRECTIVE = re.compile(r'#\s*(include|if|ifdef|ifndef|elif|else|endif|undef|pragma)\b')


def scan(path):
    """The file's file-scope names, macros, using-directives, unqualified uses, and whether it
    must be compiled alone."""
    with open(path, encoding='utf-8', errors='replace') as f:
        code = STRING.sub('""', COMMENT.sub(' ', f.read()))
    lines = code.split('\n')
    last_include = max((i for i, l in enumerate(lines) if re.match(r'#\s*include\b', l)), default=-1)
    declared, macros, directives = set(), set(), set()
    alone = False
    for i, line in enumerate(lines):
        if line.startswith('#'):
            m = re.match(r'#\s*define\s+(\w+)', line)
            if m:
                macros.add(m.group(1))
                alone |= i < last_include
            elif not PLAIN_DIRECTIVE.match(line):
                alone = True
            continue
        if not line or line[0] in ' \t{})':
            continue
        m = re.match(r'namespace\s+(\w+)\s*=', line)
        if m:
            declared.add(m.group(1))
            continue
        if line.startswith(('namespace', 'template', 'extern')):
            continue
        m = re.match(r'using\s+namespace\s+([\w:]+)', line)
        if m:
            directives.add(m.group(1))
            continue
        m = (re.match(r'using\s+(\w+)\s*=', line) or
             re.match(r'using\s+(?:typename\s+)?[\w:]*::(\w+)\s*;', line) or
             re.match(r'typedef\b.*?(\w+)\s*;', line) or
             re.match(r'(?:(?:static|inline|constexpr|const|thread_local)\s+)*'
                      r'(?:struct|class|union|enum(?:\s+class|\s+struct)?)\s+(?:\[\[\w+\]\]\s*)?(\w+)', line))
        if m:
            declared.add(m.group(1))
            continue
        # A macro invoked at file scope: keyed by the macro and its first argument.
        m = re.match(r'([A-Z_][A-Z0-9_]*)\s*\(\s*([\w:]*)', line)
        if m:
            declared.add(m.group(1) + '(' + m.group(2))
            continue
        # A function or variable: the last name before "(", "=", "{", "[" or ";", unless qualified
        # (a member or a name declared in a header).
        head = re.split(r'[(={;\[]', line, maxsplit=1)[0]
        if 'operator' in head:
            continue
        names = re.findall(r'(?:::\s*)?~?[A-Za-z_]\w*', head)
        if names and not names[-1].startswith(('::', '~')) and names[-1] not in KEYWORDS:
            declared.add(names[-1])
    used = set(UNQUALIFIED.findall(code))
    return declared, macros, frozenset(directives), used, alone


def main():
    size = int(sys.argv[1])
    out = sys.argv[2]
    files = sys.argv[3:]
    units = []  # each: files, declared, macros, directives, used
    unit_of = {}
    for path in files:
        declared, macros, directives, used, alone = scan(path)
        unit_of[path] = '-'
        if alone or size < 2:
            continue
        for n, u in enumerate(units):
            if (len(u['files']) >= size or u['directives'] != directives or
                    declared & (u['declared'] | u['used']) or u['declared'] & used or
                    macros & (u['macros'] | u['used']) or u['macros'] & used):
                continue
            u['files'].append(path)
            u['declared'] |= declared
            u['macros'] |= macros
            u['used'] |= used
            unit_of[path] = str(n)
            break
        else:
            units.append(dict(files=[path], declared=set(declared), macros=set(macros),
                              directives=directives, used=set(used)))
            unit_of[path] = str(len(units) - 1)
    # A unit of one file is an ordinary unit.
    for u in units:
        if len(u['files']) == 1:
            unit_of[u['files'][0]] = '-'
    with open(out, 'w') as o:
        for path in files:
            o.write(f'{unit_of[path]}\t{path}\n')


if __name__ == '__main__':
    main()
