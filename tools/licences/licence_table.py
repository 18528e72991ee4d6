#!/usr/bin/env python3
"""Builds the licence table of the program from what it really links and loads.

Inputs (a list file, one "<kind>\t<path>" line each): the shared libraries the
application module links (kind "link") and the files it loads at run time
(kind "runtime": plug-ins, the web engine's helper process, libmpv). Their
runtime closure (ldd) is mapped to Debian packages with dpkg; each source
package becomes one row: version, homepage and summary from dpkg-query, the
licence text from /usr/share/doc/<package>/copyright, SPDX ids from its
License: names, authors from its Copyright: lines. The manifest adds what no
library shows: the script packages bundled into the program's resources, read
from their installed package.json and licence files.

  generate  writes <out>/licences.json (the whole table, sorted), and the two
            resources the program embeds: licence_table.bin (the table without
            texts, qCompress format) and licence_texts.bin (each text
            compressed on its own; rows hold offset and length).
  check     regenerates the table and fails when it differs from <table>, when
            a library the built binaries load has no row, or when a row lacks a
            name or has neither licence text nor licence id.

Missing dpkg data (a library no package owns, a package without copyright
file) is an error: the table is never produced with a hole in it.
"""

import argparse
import json
import os
import re
import struct
import subprocess
import sys
import zlib

SPDX = {
    'apache-2': 'Apache-2.0', 'apache-2.0': 'Apache-2.0', 'artistic': 'Artistic-1.0',
    'artistic-2.0': 'Artistic-2.0', 'bsd-2-clause': 'BSD-2-Clause', 'bsd-3-clause': 'BSD-3-Clause',
    'bsd-4-clause': 'BSD-4-Clause', 'bsl-1.0': 'BSL-1.0', 'boost-1.0': 'BSL-1.0', 'cc0': 'CC0-1.0',
    'cc0-1.0': 'CC0-1.0', 'curl': 'curl', 'expat': 'MIT', 'mit': 'MIT', 'x11': 'X11', 'isc': 'ISC',
    'zlib': 'Zlib', 'ftl': 'FTL', 'ijg': 'IJG', 'libpng': 'Libpng', 'libpng-2.0': 'libpng-2.0',
    'mpl-1.1': 'MPL-1.1', 'mpl-2.0': 'MPL-2.0', 'ofl-1.1': 'OFL-1.1', 'openssl': 'OpenSSL',
    'unicode': 'Unicode-DFS-2016', 'python-2.0': 'Python-2.0', 'psf-2': 'PSF-2.0',
    'gfdl-1.3': 'GFDL-1.3-only', 'gfdl-1.3+': 'GFDL-1.3-or-later', 'hpnd': 'HPND',
    'bzip2-1.0.6': 'bzip2-1.0.6', 'icu': 'ICU', 'w3c': 'W3C', 'zpl-2.1': 'ZPL-2.1',
    'public-domain': 'LicenseRef-public-domain',
}
for _family, _versions in (('gpl', ('1', '2', '3')), ('lgpl', ('2', '2.1', '3')), ('agpl', ('3',))):
    for _v in _versions:
        _ver = _v if '.' in _v else _v + '.0'
        SPDX[f'{_family}-{_v}'] = f'{_family.upper()}-{_ver}-only'
        SPDX[f'{_family}-{_v}+'] = f'{_family.upper()}-{_ver}-or-later'
SPDX_EXCEPTIONS = {
    'gcc-runtime-library-exception': 'GCC-exception-3.1', 'gcc-exception-3.1': 'GCC-exception-3.1',
    'openssl-exception': 'openvpn-openssl-exception', 'autoconf-exception': 'Autoconf-exception-3.0',
    'bison-exception-2.2': 'Bison-exception-2.2', 'libtool-exception': 'Libtool-exception',
    'qt-gpl-exception-1.0': 'Qt-GPL-exception-1.0', 'qt-lgpl-exception-1.1': 'Qt-LGPL-exception-1.1',
}


class TableError(Exception):
    pass


def run(args):
    result = subprocess.run(args, capture_output=True, text=True, errors='replace',
                            env=dict(os.environ, LC_ALL='C'))
    return result.returncode, result.stdout, result.stderr


# ---- Closure ----------------------------------------------------------------

def read_inputs(path):
    inputs = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            kind, _, file = line.partition('\t')
            if kind not in ('link', 'runtime') or not file:
                raise TableError(f'{path}: bad input line: {line!r}')
            inputs.append((kind, file))
    return inputs


def ldd_closure(binary):
    """The binary and every library the dynamic loader maps for it."""
    if not os.path.exists(binary):
        raise TableError(f'{binary}: not found')
    # A link input may be a development symlink (libssl.so): the file it
    # names belongs to the runtime package.
    binary = os.path.realpath(binary)
    if binary.endswith('.a'):
        return {binary}
    code, out, err = run(['ldd', binary])
    if code != 0:
        raise TableError(f'ldd {binary} failed: {err.strip() or out.strip()}')
    found = {binary}
    for line in out.splitlines():
        line = line.strip()
        if 'not found' in line:
            raise TableError(f'{binary}: {line}')
        match = re.search(r'=>\s+(/\S+)', line) or re.match(r'(/\S+)', line)
        if match:
            found.add(match.group(1))
    return found


def path_variants(path):
    """The forms under which dpkg may know a file on a merged-/usr system."""
    forms = [path, os.path.realpath(path)]
    for form in list(forms):
        for a, b in (('/usr/lib/', '/lib/'), ('/lib/', '/usr/lib/'), ('/usr/lib64/', '/lib64/'),
                     ('/lib64/', '/usr/lib64/')):
            if form.startswith(a):
                forms.append(b + form[len(a):])
    return list(dict.fromkeys(forms))


def owners(paths):
    """Maps each path to the binary package that holds it; raises for strays."""
    variants = {p: path_variants(p) for p in paths}
    queries = sorted({v for vs in variants.values() for v in vs})
    _, out, _ = run(['dpkg-query', '-S'] + queries) if queries else (0, '', '')
    owned = {}
    for line in out.splitlines():
        if line.startswith('diversion '):
            continue
        packages, sep, file = line.rpartition(': ')
        if sep:
            owned[file] = packages.split(',')[0].strip()
    result = {}
    missing = []
    for path, forms in variants.items():
        package = next((owned[f] for f in forms if f in owned), None)
        if package is None:
            missing.append(path)
        else:
            result[path] = package
    if missing:
        raise TableError('no Debian package holds: ' + ', '.join(sorted(missing)))
    return result


# ---- Package data -------------------------------------------------------------

FIELDS = ['Package', 'Version', 'source:Package', 'source:Version', 'Homepage', 'binary:Summary', 'Depends']


def package_info(packages):
    fmt = '\x1f'.join('${' + f + '}' for f in FIELDS) + '\x1e'
    code, out, err = run(['dpkg-query', '-W', '-f', fmt] + sorted(packages))
    if code != 0:
        raise TableError(f'dpkg-query failed: {err.strip()}')
    info = {}
    for record in out.split('\x1e'):
        if not record.strip():
            continue
        values = dict(zip(FIELDS, record.split('\x1f')))
        info[values['Package']] = values
    for package in packages:
        if package.split(':')[0] not in info:
            raise TableError(f'dpkg-query knows nothing of {package}')
    return info


def parse_copyright(text):
    """(licence names, copyright holders, upstream source) of a DEP-5 file; empty when not DEP-5."""
    if not re.match(r'(?i)format:\s*\S*copyright-format', text.lstrip()):
        return [], [], ''
    names, holders, source = [], [], ''
    field = None
    for line in text.splitlines():
        if not line.strip():
            field = None
            continue
        if line[0] in ' \t':
            if field == 'copyright':
                holders.append(line.strip())
            continue
        key, _, value = line.partition(':')
        field = key.strip().lower()
        value = value.strip()
        if field == 'license' and value:
            names.append(value)
        elif field == 'copyright' and value:
            holders.append(value)
        elif field == 'source' and not source:
            source = value
    return names, holders, source


def spdx_ids(names):
    ids = []
    for name in names:
        name = re.sub(r'[()]', ' ', name)
        for part in re.split(r'\s+(?:or|and)\s+|\s*,\s*|\s*\|\s*', name, flags=re.I):
            part = re.sub(r'(?i)^(and|or)\s+', '', part.strip())
            if not part:
                continue
            base, exception = part, ''
            split = re.split(r'\s+with\s+', part, maxsplit=1, flags=re.I)
            if len(split) == 2:
                base, exception = split
            ident = SPDX.get(base.lower())
            if ident and exception:
                exc = SPDX_EXCEPTIONS.get(exception.strip().lower())
                ident = f'{ident} WITH {exc}' if exc else None
            if not ident:
                ident = 'LicenseRef-' + re.sub(r'[^A-Za-z0-9.-]+', '-', part).strip('-')
            if ident not in ids:
                ids.append(ident)
    return ids


def holders_to_authors(holders):
    authors = []
    for holder in holders:
        holder = re.sub(r'(?i)^(copyright\s*)?(\(c\)|©)?\s*', '', holder)
        holder = re.sub(r'^[\d\s,\-–]+', '', holder).strip(' ,.')
        if holder and holder not in authors and len(authors) < 20:
            authors.append(holder)
    return authors


def repository_of(source):
    source = source.strip()
    if re.fullmatch(r'https?://[^\s*]+', source):
        return source
    return None


def debian_rows(inputs):
    direct_files = set()
    closure = {}
    for kind, file in inputs:
        for lib in ldd_closure(file):
            closure.setdefault(lib, kind)
            if kind == 'link':
                closure[lib] = 'link'
        if kind == 'link':
            direct_files.add(os.path.realpath(file))
    owner = owners(sorted(closure))
    info = package_info(set(owner.values()))

    sources = {}
    for path, package in owner.items():
        data = info[package.split(':')[0]]
        source = data['source:Package'] or data['Package']
        entry = sources.setdefault(source, {'binaries': set(), 'direct': False})
        entry['binaries'].add(data['Package'])
        entry['direct'] = entry['direct'] or path in direct_files
    binary_to_source = {b: s for s, e in sources.items() for b in e['binaries']}

    rows = []
    for source, entry in sources.items():
        binaries = sorted(entry['binaries'])
        first = info[binaries[0]]
        text = None
        for binary in binaries:
            path = f'/usr/share/doc/{binary}/copyright'
            if os.path.isfile(path):
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                break
        if text is None:
            raise TableError(f'{source}: no /usr/share/doc/<package>/copyright for ' + ', '.join(binaries))
        names, holders, upstream = parse_copyright(text)
        depends = set()
        for binary in binaries:
            for alternative in re.split(r'[,|]', info[binary]['Depends']):
                name = alternative.strip().split(' ')[0].split(':')[0]
                dep = binary_to_source.get(name)
                if dep and dep != source:
                    depends.add(dep)
        rows.append({
            'name': source,
            'description': first['binary:Summary'].strip(),
            'version': first['source:Version'] or first['Version'],
            'licenses': spdx_ids(names),
            'homepage': first['Homepage'].strip() or None,
            'repository': repository_of(upstream),
            'licenseText': text,
            'authors': holders_to_authors(holders),
            'isDirectDependency': entry['direct'],
            'isBundled': False,
            'dependencies': sorted(depends),
            'devDependencies': [],
        })
    return rows


def npm_rows(manifest, modules):
    rows = []
    for name in manifest.get('npm', []):
        folder = os.path.join(modules, 'node_modules', name)
        try:
            with open(os.path.join(folder, 'package.json'), encoding='utf-8') as f:
                meta = json.load(f)
        except OSError as error:
            raise TableError(f'{name}: bundled package not installed: {error}') from None
        text = None
        for candidate in ('LICENSE', 'LICENSE.md', 'LICENSE.txt', 'COPYING'):
            path = os.path.join(folder, candidate)
            if os.path.isfile(path):
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read()
                break
        if text is None:
            raise TableError(f'{name}: bundled package has no licence file')
        repository = meta.get('repository')
        if isinstance(repository, dict):
            repository = repository.get('url')
        if repository:
            repository = re.sub(r'^git\+', '', repository)
            repository = re.sub(r'\.git$', '', repository)
            repository = re.sub(r'^git://', 'https://', repository)
        licence = meta.get('license')
        rows.append({
            'name': name,
            'description': meta.get('description', ''),
            'version': meta.get('version'),
            'licenses': [licence] if isinstance(licence, str) and licence else [],
            'homepage': meta.get('homepage'),
            'repository': repository if repository and repository.startswith('https://') else None,
            'licenseText': text,
            'authors': [meta['author']] if isinstance(meta.get('author'), str) else [],
            'isDirectDependency': True,
            'isBundled': True,
            'dependencies': [],
            'devDependencies': [],
        })
    return rows


def build_table(args):
    with open(args.manifest, encoding='utf-8') as f:
        manifest = json.load(f)
    rows = debian_rows(read_inputs(args.inputs)) + npm_rows(manifest, args.js_modules)
    rows.sort(key=lambda row: (row['name'].lower(), row['name']))
    return rows


def q_compress(data):
    return struct.pack('>I', len(data)) + zlib.compress(data, 9)


def write_outputs(rows, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    texts = bytearray()
    index = []
    for row in rows:
        entry = {k: v for k, v in row.items() if k != 'licenseText'}
        if row['licenseText']:
            chunk = q_compress(row['licenseText'].encode('utf-8'))
            entry['licenseText'] = [len(texts), len(chunk)]
            texts += chunk
        index.append(entry)
    outputs = {
        'licences.json': json.dumps(rows, indent=1, sort_keys=True, ensure_ascii=False).encode('utf-8'),
        'licence_table.bin': q_compress(json.dumps(index, sort_keys=True, ensure_ascii=False).encode('utf-8')),
        'licence_texts.bin': bytes(texts),
    }
    for name, data in outputs.items():
        path = os.path.join(out_dir, name)
        # Unchanged outputs keep their time stamps, so nothing downstream rebuilds.
        try:
            with open(path, 'rb') as f:
                if f.read() == data:
                    continue
        except OSError:
            pass
        with open(path + '.tmp', 'wb') as f:
            f.write(data)
        os.replace(path + '.tmp', path)


def check(args):
    problems = []
    rows = build_table(args)
    with open(args.table, encoding='utf-8') as f:
        embedded = json.load(f)
    if embedded != rows:
        names = {r['name'] for r in rows} ^ {r['name'] for r in embedded}
        problems.append('the embedded table differs from a fresh generation'
                        + (f' (rows only on one side: {", ".join(sorted(names))})' if names else ''))
    for row in embedded:
        if not row.get('name'):
            problems.append(f'a row has no name: {row}')
        elif not row.get('licenseText') and not row.get('licenses'):
            problems.append(f'{row["name"]}: neither licence text nor licence id')
    by_name = {row['name'] for row in embedded}
    loaded = set()
    for binary in args.binary:
        loaded |= {lib for lib in ldd_closure(binary) if os.path.realpath(lib) != os.path.realpath(binary)}
    owner = owners(sorted(loaded))
    info = package_info(set(owner.values()))
    for lib, package in sorted(owner.items()):
        data = info[package.split(':')[0]]
        source = data['source:Package'] or data['Package']
        if source not in by_name:
            problems.append(f'{lib} ({package}, source {source}) has no row')
    for problem in problems:
        print('licence table: ' + problem, file=sys.stderr)
    if problems:
        return 1
    print(f'licence table: {len(embedded)} rows cover {len(loaded)} loaded libraries')
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('mode', choices=['generate', 'check'])
    parser.add_argument('--inputs', required=True)
    parser.add_argument('--manifest', required=True)
    parser.add_argument('--js-modules', required=True, help='folder holding node_modules')
    parser.add_argument('--out-dir', help='generate: where the outputs go')
    parser.add_argument('--table', help='check: the generated licences.json')
    parser.add_argument('--binary', action='append', default=[], help='check: a built binary')
    args = parser.parse_args()
    try:
        if args.mode == 'generate':
            if not args.out_dir:
                parser.error('generate needs --out-dir')
            write_outputs(build_table(args), args.out_dir)
            return 0
        if not args.table or not args.binary:
            parser.error('check needs --table and --binary')
        return check(args)
    except TableError as error:
        print(f'licence table: {error}', file=sys.stderr)
        return 1


if __name__ == '__main__':
    sys.exit(main())
