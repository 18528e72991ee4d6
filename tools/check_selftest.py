"""What the checks' self-tests share: a small repository written to a temporary
folder, a check's main() run on it with its own command line, and the refusal
assertion."""

import contextlib
import io
import os
import sys
import tempfile
import unittest


def write_tree(root, tree):
    """Writes {relative path: text} under root; a None text leaves the file out."""
    for rel, text in tree.items():
        if text is None:
            continue
        os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
        with open(os.path.join(root, rel), 'w', encoding='utf-8') as f:
            f.write(text)


def run_main(main, argv):
    """(exit code, printed text) of main() run with argv as the command line."""
    out, err = io.StringIO(), io.StringIO()
    saved = sys.argv
    sys.argv = argv
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            code = main()
    finally:
        sys.argv = saved
    return code, out.getvalue() + err.getvalue()


def run_on_tree(tree, main, argv_for_root):
    """(exit code, printed text) of main() on a temporary repository of tree;
    argv_for_root(root) gives its command line."""
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, tree)
        return run_main(main, argv_for_root(root))


class CheckTestCase(unittest.TestCase):
    def assertRefused(self, result, *words):
        code, text = result
        self.assertEqual(code, 1, text)
        for word in words:
            self.assertIn(word, text)

    def assertPasses(self, result):
        code, text = result
        self.assertEqual(code, 0, text)
