#!/usr/bin/env python3
"""The layer check's refusals, each on a small repository made for it."""

import os
import sys
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers as cl  # noqa: E402
from check_selftest import CheckTestCase, run_on_tree  # noqa: E402

# Three folder libraries, base <- models <- chat, and a feature folder with a
# wing; the links match the table.
TABLE = """
base:
models: base
chat: models
features/talk: chat
features/talk/wing: features/talk
"""
CMAKE = {
    'src/base/CMakeLists.txt': 'orvane_folder_library(base LINK Qt6::Core)\n',
    'src/models/CMakeLists.txt': 'orvane_folder_library(models LINK orvane_base)\n',
    'src/chat/CMakeLists.txt': '# the chat\norvane_folder_library(chat LINK orvane_models\n  PRIVATE_LINK Qt6::Network)\n',
    'src/features/talk/CMakeLists.txt': 'orvane_folder_library(talk LINK orvane_chat)\n',
}
SOURCES = {
    'src/base/log.h': '#pragma once\n',
    'src/models/record.h': '#include "base/log.h"\n#include <QString>\n',
    'src/chat/room.h': '#include "models/record.h"\n#include <qcoro/qcorotask.h>\n',
    'src/chat/room.cpp': '#include "chat/room.h"\n',
    'src/features/talk/screen.h': '#include "chat/room.h"\n',
    'src/features/talk/wing/part.h': '#include "features/talk/screen.h"\n',
}


class LayerCheckTest(CheckTestCase):
    def run_check(self, files=None, table=TABLE, cmake=None, allowed_loop=frozenset()):
        """(exit code, printed text) of the check on a repository of the given files."""
        tree = dict(SOURCES)
        tree.update(CMAKE if cmake is None else cmake)
        tree.update(files or {})
        tree['tools/layers.txt'] = textwrap.dedent(table)
        allowed = cl.ALLOWED_LOOP
        cl.ALLOWED_LOOP = allowed_loop
        try:
            return run_on_tree(
                tree, cl.main,
                lambda root: ['check_layers.py', '--root', root, '--table', os.path.join(root, 'tools/layers.txt')])
        finally:
            cl.ALLOWED_LOOP = allowed

    def test_a_sound_tree_passes(self):
        code, text = self.run_check()
        self.assertEqual(code, 0, text)

    def test_an_upward_include_is_refused_in_every_spelling_and_file_kind(self):
        cases = {
            'quoted, in a header': ('src/models/extra.h', '#include "chat/room.h"\n'),
            'angle brackets': ('src/models/extra.h', '#include <chat/room.h>\n'),
            'angle brackets, spaced': ('src/models/extra.cpp', '  #  include   <chat/room.h>\n'),
            'a .hpp file': ('src/models/extra.hpp', '#include "chat/room.h"\n'),
            'a .hh file': ('src/models/extra.hh', '#include <chat/room.h>\n'),
            'a wing reaching up': ('src/chat/extra.cpp', '#include <features/talk/wing/part.h>\n'),
        }
        for name, (rel, text) in cases.items():
            with self.subTest(name):
                self.assertRefused(self.run_check({rel: text}), rel + ':1', 'may not include')

    def test_angle_brackets_of_outside_headers_are_not_project_includes(self):
        code, text = self.run_check({'src/base/extra.cpp': '#include <openssl/evp.h>\n#include <chrono>\n'})
        self.assertEqual(code, 0, text)

    def test_an_include_loop_through_hpp_and_hh_files_is_refused(self):
        files = {
            'src/chat/a.hpp': '#include "chat/b.hh"\n',
            'src/chat/b.hh': '#include <chat/a.hpp>\n',
        }
        self.assertRefused(self.run_check(files), 'include loop between 2 files of chat')
        # Three files round, one of them a source including its neighbour's header.
        files = {
            'src/chat/a.hpp': '#include "b.hh"\n',
            'src/chat/b.hh': '#pragma once\n',
            'src/chat/b.cpp': '#include "chat/c.h"\n',
            'src/chat/c.h': '#include <chat/a.hpp>\n',
        }
        self.assertRefused(self.run_check(files), 'include loop between 3 files of chat')

    def test_only_the_named_loop_is_let_through(self):
        table = TABLE + 'features/conversation: chat\n'
        cmake = dict(CMAKE)
        cmake['src/features/conversation/CMakeLists.txt'] = 'orvane_folder_library(conversation LINK orvane_chat)\n'
        allowed = {
            'src/features/conversation/message_list_view.h': '#pragma once\n',
            'src/features/conversation/message_list_view.cpp': '#include "message_list_interaction.h"\n',
            'src/features/conversation/message_list_interaction.h': '#pragma once\n',
            'src/features/conversation/message_list_interaction.cpp': '#include "message_list_view.h"\n',
        }
        # With no loop allowed (as now), this one fails like any other.
        self.assertRefused(self.run_check(allowed, table, cmake), 'include loop between 2 files')

        named = frozenset({'features/conversation/message_list_view', 'features/conversation/message_list_interaction'})
        code, text = self.run_check(allowed, table, cmake, named)
        self.assertEqual(code, 0, text)
        self.assertNotIn('is cut', text)

        # The same two files with a third in their loop are no longer that loop.
        other = dict(allowed)
        other['src/features/conversation/message_list_view.cpp'] = '#include "message_list_model.h"\n'
        other['src/features/conversation/message_list_model.h'] = '#include "message_list_interaction.h"\n'
        self.assertRefused(self.run_check(other, table, cmake, named), 'include loop between 3 files')

    def test_the_table_cannot_let_a_loop_through(self):
        table = TABLE + 'known loop: chat/a chat/b\n'
        self.assertRefused(self.run_check(table=table), 'lets no include loop through')

    def test_a_circle_in_the_table_is_refused(self):
        cases = {
            'two folders': TABLE.replace('models: base', 'models: base chat'),
            'through a third': TABLE.replace('base:', 'base: features/talk'),
            'a folder naming itself': TABLE.replace('chat: models', 'chat: models chat'),
        }
        for name, table in cases.items():
            with self.subTest(name):
                self.assertRefused(self.run_check(table=table), 'go round in a circle')

    def test_links_and_table_must_agree(self):
        cases = {
            'a link the table does not allow': (
                TABLE, {'src/models/CMakeLists.txt': 'orvane_folder_library(models LINK orvane_base\n'
                                                     '  PRIVATE_LINK orvane_chat)\n'},
                'links orvane_chat'),
            'a link added later by target_link_libraries': (
                TABLE, {'src/base/CMakeLists.txt': 'orvane_folder_library(base)\n'
                                                   'target_link_libraries(orvane_base PRIVATE orvane_models)\n'},
                'links orvane_models'),
            'a folder the table allows but no link reaches': (
                TABLE.replace('chat: models', 'chat: models base'),
                {'src/chat/CMakeLists.txt': 'orvane_folder_library(chat LINK Qt6::Network)\n'},
                'does not link orvane_models'),
            'a library without a line of its own': (
                TABLE, {'src/extra/CMakeLists.txt': 'orvane_folder_library(extra LINK orvane_base)\n'},
                'no line in tools/layers.txt'),
        }
        for name, (table, changed, words) in cases.items():
            with self.subTest(name):
                cmake = dict(CMAKE)
                cmake.update(changed)
                self.assertRefused(self.run_check(table=table, cmake=cmake), words)

    def test_links_are_compared_after_following_them_down(self):
        # The table names only the next floor and the CMake file links one more:
        # both reach the same libraries.
        cmake = dict(CMAKE)
        cmake['src/features/talk/CMakeLists.txt'] = 'orvane_folder_library(talk LINK orvane_chat orvane_base)\n'
        code, text = self.run_check(cmake=cmake)
        self.assertEqual(code, 0, text)


if __name__ == '__main__':
    unittest.main()
