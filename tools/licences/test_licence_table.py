#!/usr/bin/env python3
"""The licence generator's reading of Debian copyright files."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import licence_table as lt  # noqa: E402

DEP5 = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: example
Source: https://github.com/example/example

Files: *
Copyright: 2001-2020 Jane Doe <jane@example.org>
           2019, Example Corp.
License: LGPL-2.1+ or GPL-3

Files: src/third/*
Copyright: (c) 1999 John Roe
License: BSD-3-clause

Files: debian/*
Copyright: 2021 Jane Doe <jane@example.org>
License: GPL-3+ with GCC-Runtime-Library-exception

License: LGPL-2.1+
 On Debian systems, the complete text ...
"""


class SpdxTest(unittest.TestCase):
    def test_names_map_to_identifiers(self):
        cases = [
            (['GPL-2+'], ['GPL-2.0-or-later']),
            (['GPL-2'], ['GPL-2.0-only']),
            (['LGPL-2.1+ or GPL-3'], ['LGPL-2.1-or-later', 'GPL-3.0-only']),
            (['Expat'], ['MIT']),
            (['(MIT or Apache-2.0) and Zlib'], ['MIT', 'Apache-2.0', 'Zlib']),
            (['BSD-3-clause, and Expat'], ['BSD-3-Clause', 'MIT']),
            (['GPL-3+ with GCC-Runtime-Library-exception'], ['GPL-3.0-or-later WITH GCC-exception-3.1']),
            (['GPL-3 with Qt-1.0 exception'], ['LicenseRef-GPL-3-with-Qt-1.0-exception']),
            (['BSD-like with advertising clause'], ['LicenseRef-BSD-like-with-advertising-clause']),
            (['MIT', 'Expat'], ['MIT']),
        ]
        for names, expected in cases:
            with self.subTest(names=names):
                self.assertEqual(lt.spdx_ids(names), expected)


class CopyrightTest(unittest.TestCase):
    def test_dep5_gives_licences_holders_and_source(self):
        names, holders, source = lt.parse_copyright(DEP5)
        self.assertEqual(lt.spdx_ids(names),
                         ['LGPL-2.1-or-later', 'GPL-3.0-only', 'BSD-3-Clause', 'GPL-3.0-or-later WITH GCC-exception-3.1'])
        self.assertEqual(lt.holders_to_authors(holders), ['Jane Doe <jane@example.org>', 'Example Corp', 'John Roe'])
        self.assertEqual(lt.repository_of(source), 'https://github.com/example/example')

    def test_free_form_file_gives_nothing_to_guess_from(self):
        self.assertEqual(lt.parse_copyright('This package was debianized by ...\nLicense: GPL\n'), ([], [], ''))

    def test_only_a_plain_address_is_a_repository(self):
        self.assertIsNone(lt.repository_of('https://download.qt.io/archive/qt/*/submodules/'))
        self.assertIsNone(lt.repository_of('ftp.example.org and mirrors'))
        self.assertIsNone(lt.repository_of(''))


class CompressTest(unittest.TestCase):
    def test_qcompress_layout(self):
        import struct
        import zlib
        packed = lt.q_compress(b'x' * 1000)
        self.assertEqual(struct.unpack('>I', packed[:4])[0], 1000)
        self.assertEqual(zlib.decompress(packed[4:]), b'x' * 1000)


if __name__ == '__main__':
    unittest.main()
