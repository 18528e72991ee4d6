#!/usr/bin/env python3
"""The widget-await check's refusals, each on a small repository made for it."""

import os
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_widget_awaits as cw  # noqa: E402
from check_selftest import CheckTestCase, run_on_tree  # noqa: E402

# A fake Qt: one widget module with a widget class the built-in list does not name.
QT_HEADERS = {
    'QtWidgets/qwidget.h': 'class Q_WIDGETS_EXPORT QWidget : public QObject, public QPaintDevice\n{\n};\n',
    'QtWidgets/qabstractbutton.h': 'class Q_WIDGETS_EXPORT QAbstractButton : public QWidget\n{\n};\n',
    'QtWidgets/qfancybutton.h': 'class Q_WIDGETS_EXPORT QFancyButton final : public QAbstractButton\n{\n};\n',
}

SOURCES = {
    # A screen of our own and a page deriving from it through a template base.
    'src/ui/kit_page.h': 'template <typename T>\nclass KitPage : public QFancyButton\n{\n};\n',
    'src/features/talk/talk_screen.h': textwrap.dedent('''\
        class TalkScreen : public KitPage<TalkScreen>
        {
        public:
            QCoro::Task<void> load();
        };
        '''),
    'src/features/talk/talk_screen.cpp': textwrap.dedent('''\
        #include "features/talk/talk_screen.h"
        // co_await in a comment is not a wait
        QCoro::Task<void> TalkScreen::load()
        {
            const QString text = QStringLiteral("co_await in a string");
            const char* raw = R"(co_await in a raw string)";
            const int count = 1'000 + u'"';
            const int counted = co_await whileAlive(this, service().count());
            m_count = counted;
        }
        '''),
    # Not a widget: waits as it likes.
    'src/features/talk/talk_controller.cpp': textwrap.dedent('''\
        class TalkController : public QObject
        {
        };
        QCoro::Task<void> TalkController::load()
        {
            try {
                co_await service().count();
            } catch (...) {
            }
        }
        '''),
}


class WidgetAwaitCheckTest(CheckTestCase):
    def run_check(self, files=None, pending=None):
        """(exit code, printed text) of the check on a repository of the given files."""
        tree = dict(SOURCES)
        tree.update(files or {})
        for rel, text in QT_HEADERS.items():
            tree['qt/' + rel] = text
        if pending is not None:
            tree['tools/widget_awaits_pending.txt'] = pending
        return run_on_tree(
            tree, cw.main,
            lambda root: ['check_widget_awaits.py', '--root', root, '--qt-headers', os.path.join(root, 'qt')])

    def test_a_sound_tree_passes(self):
        self.assertPasses(self.run_check())

    def test_a_raw_wait_in_a_widget_is_refused_wherever_it_is_written(self):
        cases = {
            'a member function defined outside the class': textwrap.dedent('''\
                QCoro::Task<void> TalkScreen::refresh()
                {
                    co_await service().count();
                }
                '''),
            'a lambda inside a member function': textwrap.dedent('''\
                void TalkScreen::wire()
                {
                    connect(m_button, &QPushButton::clicked, this, [this]() -> QCoro::Task<void> {
                        co_await service().count();
                    });
                }
                '''),
            'a constructor with initialisers': textwrap.dedent('''\
                TalkScreen::TalkScreen(QWidget* parent) : KitPage(parent), m_items{1, 2}, m_name(u"x"_s)
                {
                    auto run = [this]() -> QCoro::Task<void> { co_await service().count(); };
                }
                '''),
            'a trailing return type': textwrap.dedent('''\
                auto TalkScreen::refresh() const -> QCoro::Task<void>
                {
                    co_await service().count();
                }
                '''),
            'the own coroutine of the widget': textwrap.dedent('''\
                QCoro::Task<void> TalkScreen::refresh()
                {
                    co_await load();
                }
                '''),
            'a body inside the class declaration': textwrap.dedent('''\
                class InlineScreen : public QFancyButton
                {
                    QCoro::Task<void> refresh() { co_await service().count(); }
                };
                '''),
            'a widget of Qt read from its headers': textwrap.dedent('''\
                class Fancy : public QFancyButton
                {
                };
                QCoro::Task<void> Fancy::refresh()
                {
                    co_await service().count();
                }
                '''),
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.assertRefused(self.run_check({'src/features/talk/extra.cpp': text}),
                                   'src/features/talk/extra.cpp:', 'co_await of something else than whileAlive()')

    def test_widgets_are_found_without_qt_headers_through_the_builtin_list(self):
        with tempfile.TemporaryDirectory() as empty:
            self.assertGreater(len(cw.qt_widget_classes([empty])), 20)
            self.assertIn('QDialog', cw.qt_widget_classes([empty]))

    def test_a_wait_outside_widgets_passes(self):
        cases = {
            'a free function in a widget file': textwrap.dedent('''\
                namespace {
                QCoro::Task<int> fetch(QPointer<TalkScreen> screen)
                {
                    co_return co_await service().count();
                }
                } // namespace
                '''),
            'a static member function of a widget': textwrap.dedent('''\
                class Dialer : public QWidget
                {
                    static QCoro::Task<bool> dial(QString host, int port = 80);
                };
                QCoro::Task<bool> Dialer::dial(QString host, int port)
                {
                    co_return co_await connectTo(host, port);
                }
                '''),
            'a widget function calling another class statically': textwrap.dedent('''\
                QCoro::Task<void> TalkController::reload()
                {
                    TalkScreen::describe(co_await service().count());
                }
                '''),
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.assertPasses(self.run_check({'src/features/talk/extra.cpp': text}))

    def test_catch_all_in_a_widget_is_refused(self):
        text = textwrap.dedent('''\
            QCoro::Task<void> TalkScreen::refresh()
            {
                try {
                    co_await whileAlive(this, service().count());
                } catch ( ... ) {
                }
            }
            ''')
        self.assertRefused(self.run_check({'src/features/talk/extra.cpp': text}),
                           'src/features/talk/extra.cpp:5: catch (...)')

    def test_the_pending_list_lets_its_files_through_until_they_are_converted(self):
        raw = {'src/features/talk/extra.cpp': 'QCoro::Task<void> TalkScreen::refresh()\n{\n    co_await load();\n}\n'}
        self.assertRefused(self.run_check(raw), 'src/features/talk/extra.cpp:3')
        self.assertPasses(self.run_check(raw, pending='# not converted yet\nsrc/features/talk/extra.cpp\n'))
        self.assertRefused(self.run_check(pending='src/features/talk/talk_screen.cpp\n'),
                           'src/features/talk/talk_screen.cpp waits only through whileAlive() now')
        self.assertRefused(self.run_check(pending='src/features/talk/gone.cpp\n'),
                           'src/features/talk/gone.cpp no longer exists')
        self.assertRefused(self.run_check(raw, pending='src/features/talk/extra.cpp\nsrc/features/talk/extra.cpp\n'),
                           'listed twice')


if __name__ == '__main__':
    unittest.main()
