#!/usr/bin/env python3
"""Fails when two sources of one library define the same file-private name.

Each library of src/ (a folder with its own CMakeLists.txt, with its wings), the
test server and each folder's test program (tests/<folder>/tst_*.cpp and
tests/<folder>/<wing>/tst_*.cpp) compile as unity builds: their sources are
concatenated in batches, so names in a source's anonymous namespace, or static
at file scope, must be unique within the library or program. This reads the sources (no compiler) and
lists every such name defined in more than one file of a library.
"""
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

DEFINITION = [
    # functions: "<return type> name(" at the start of a line, not a call or a macro
    re.compile(r'^(?:static\s+)?(?:inline\s+|constexpr\s+|\[\[[^\]]*\]\]\s*)*'
               r'(?!return\b|else\b|if\b|for\b|while\b|switch\b|case\b|delete\b|new\b)'
               r'[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]([A-Za-z_]\w*)\s*\([^;]*$'),
    # constants and variables: "... name = ..." or "... name{...}"
    re.compile(r'^(?:static\s+)?(?:constexpr|const|inline|thread_local)[\w:<>,\s\*&]*?\s([A-Za-z_]\w*)\s*(?:=|\{|\[)'),
    re.compile(r'^(?:static\s+)[\w:<>,\s\*&]*?\s([A-Za-z_]\w*)\s*(?:=|\{|;)'),
    # types and aliases
    re.compile(r'^(?:struct|class|enum\s+class|enum|union)\s+([A-Za-z_]\w*)\b(?!\s*;)'),
    re.compile(r'^using\s+([A-Za-z_]\w*)\s*='),
]


def libraries():
    """(name, [source files]) for each unity library."""
    libs = []
    src = os.path.join(ROOT, 'src')
    for folder, dirs, _ in os.walk(src):
        if folder == src or not os.path.exists(os.path.join(folder, 'CMakeLists.txt')):
            continue
        files = []
        for entry in sorted(os.listdir(folder)):
            path = os.path.join(folder, entry)
            if entry.endswith('.cpp'):
                files.append(path)
            elif os.path.isdir(path) and not os.path.exists(os.path.join(path, 'CMakeLists.txt')):
                files += [os.path.join(path, f) for f in sorted(os.listdir(path)) if f.endswith('.cpp')]
        libs.append((os.path.relpath(folder, src), files))
    server = os.path.join(ROOT, 'testserver', 'lib')
    libs.append(('testserver', [os.path.join(server, f) for f in sorted(os.listdir(server)) if f.endswith('.cpp')]))
    tests = os.path.join(ROOT, 'tests')
    for entry in sorted(os.listdir(tests)):
        folder = os.path.join(tests, entry)
        if not os.path.isdir(folder):
            continue
        files = []
        for sub in [folder] + [os.path.join(folder, d) for d in sorted(os.listdir(folder))]:
            if os.path.isdir(sub):
                files += [os.path.join(sub, f) for f in sorted(os.listdir(sub))
                          if f.startswith('tst_') and f.endswith('.cpp')]
        if files:
            libs.append((f'tests_{entry}', files))
    return libs


def parameter_types(parameters):
    """The types of a parameter list: two overloads differ by these, not by parameter names."""
    parameters = re.sub(r'\s+', ' ', parameters.strip())
    parts, depth, current = [], 0, ''
    for char in parameters:
        if char == ',' and depth == 0:
            parts.append(current)
            current = ''
            continue
        depth += char in '<([{'
        depth -= char in '>)]}'
        current += char
    parts.append(current)
    types = []
    for part in parts:
        part = part.split('=')[0].strip()
        # "const T& name" -> "const T&"; a lone type stays as it is.
        typed = re.match(r'^(.*[\w>\*&\]])\s*\b[A-Za-z_]\w*$', part)
        types.append((typed.group(1) if typed and re.search(r'[\s\*&>]', typed.group(1) + ' ') else part).strip())
    return ','.join(types)


def private_names(path):
    """Names defined at the top of an anonymous namespace, or static at file scope, each with
    the named namespaces around it (and a function's parameters: overloads may share a name)."""
    names = set()
    scopes = []  # the namespaces open at the top level: a name, or "" for an anonymous one
    in_block = 0  # braces of the current top-level definition
    for line in open(path, encoding='utf-8'):
        stripped = line.rstrip('\n')
        if in_block == 0:
            opened = re.match(r'^namespace\s*([\w:]*)\s*\{', stripped)
            if opened:
                scopes.append(opened.group(1))
                continue
            if re.match(r'^\}\s*//\s*namespace', stripped) and scopes:
                scopes.pop()
                continue
            if re.match(r'^(#|//|\s|$)', stripped):
                continue
            if '' in scopes or stripped.startswith('static '):
                for pattern in DEFINITION:
                    match = pattern.match(stripped)
                    if match:
                        name = match.group(1)
                        parameters = stripped[match.end(1):].split(')')[0] if pattern is DEFINITION[0] else ''
                        names.add(('::'.join(s for s in scopes if s), name, parameter_types(parameters)))
                        break
        in_block += stripped.count('{') - stripped.count('}')
        in_block = max(in_block, 0)
    return names


def main():
    failures = []
    for lib, files in libraries():
        where = defaultdict(list)
        for path in files:
            for name in private_names(path):
                where[name].append(os.path.relpath(path, ROOT))
        for (scope, name, _), paths in sorted(where.items()):
            if len(paths) > 1:
                shown = f'{scope}::{name}' if scope else name
                failures.append(f'{lib}: "{shown}" is private to more than one file: {", ".join(paths)}')
    if failures:
        print('\n'.join(failures))
        print('check-unity-names: each library and test program compiles as unity batches; give these names one home '
              '(a header the files share) or names of their own')
        return 1
    print('check-unity-names: file-private names are unique in every library and test program')
    return 0


if __name__ == '__main__':
    sys.exit(main())
