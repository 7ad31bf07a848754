// The windows under a real window manager that draws frames: a private X server (Xvfb) with
// openbox, both started and stopped here, and the program's windows in a child process
// (wm_probe). What the window system holds is read back with xprop and xwininfo. If any of
// these cannot start, the test fails: scripts/install-deps.sh installs them.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

struct ClientGeometry {
    QRect client;     // the client area, in root coordinates
    QMargins extents; // _NET_FRAME_EXTENTS; null while the window is not framed
    QRect outer() const { return client.marginsAdded(extents); }
    bool operator==(const ClientGeometry& other) const {
        return client == other.client && extents == other.extents;
    }
};

} // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home_;
    QProcess server_;
    QProcess manager_;
    QProcessEnvironment environment_;

    void stop(QProcess& process) {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QString run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(environment_);
        process.start(program, arguments);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }

    ClientGeometry geometryOf(const QString& window) {
        ClientGeometry geometry;
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        auto number = [&](const char* label) {
            const QRegularExpression pattern(QLatin1String(label) +
                                             QStringLiteral(":\\s+(-?\\d+)"));
            return pattern.match(info).captured(1).toInt();
        };
        geometry.client = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"),
                                number("Width"), number("Height"));
        const QString extents =
            run(QStringLiteral("xprop"),
                {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")});
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)"))
                .match(extents);
        if (match.hasMatch()) // left, right, top, bottom
            geometry.extents = QMargins(match.captured(1).toInt(), match.captured(3).toInt(),
                                        match.captured(2).toInt(), match.captured(4).toInt());
        return geometry;
    }

    // The window's geometry once `placed` holds for it, or as it is when ten seconds have
    // passed; the caller compares what it returns, so a window that never gets there fails.
    ClientGeometry geometryOnce(const QString& window,
                                const std::function<bool(const ClientGeometry&)>& placed) {
        ClientGeometry now;
        [[maybe_unused]] const bool reached = QTest::qWaitFor(
            [&] {
                now = geometryOf(window);
                return placed(now);
            },
            10000);
        return now;
    }

private slots:
    void initTestCase() {
        for (const char* tool : {"Xvfb", "openbox", "xprop", "xwininfo"})
            QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing (scripts/install-deps.sh installs "
                                               "xvfb, openbox and x11-utils)")
                                    .arg(QLatin1String(tool))));
        QVERIFY(home_.isValid());

        // The server picks a free display and writes its number to the descriptor given.
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"),
                       QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                       // No reset when the last client leaves: a reset drops the connection of
                       // a client still being set up, such as the window manager's while the
                       // test's xprop comes and goes.
                       QStringLiteral("-noreset")});
        QVERIFY2(server_.waitForStarted(10000), "Xvfb did not start");
        QByteArray number;
        QElapsedTimer clock;
        clock.start();
        while (!number.contains('\n') && clock.elapsed() < 20000) {
            server_.waitForReadyRead(500);
            number += server_.readAllStandardOutput();
            QVERIFY2(server_.state() == QProcess::Running,
                     qPrintable("Xvfb ended: " + server_.readAllStandardError()));
        }
        QVERIFY2(number.trimmed().toInt() > 0 || number.trimmed() == "0",
                 "Xvfb reported no display");

        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert(QStringLiteral("DISPLAY"),
                            QLatin1Char(':') + QString::fromLatin1(number.trimmed()));
        environment_.insert(QStringLiteral("HOME"), home_.path());
        environment_.insert(QStringLiteral("XDG_CONFIG_HOME"),
                            home_.filePath(QStringLiteral("config")));
        environment_.insert(QStringLiteral("XDG_CACHE_HOME"),
                            home_.filePath(QStringLiteral("cache")));
        environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment_.remove(QStringLiteral("QT_SCALE_FACTOR"));
        // In a sanitizer build, leaks of the system libraries the X11 platform loads are not
        // the program's.
        const QString leaks = environment_.value(QStringLiteral("LSAN_OPTIONS"));
        environment_.insert(QStringLiteral("LSAN_OPTIONS"),
                            (leaks.isEmpty() ? QString() : leaks + QLatin1Char(':')) +
                                QStringLiteral("suppressions=" NUMBREL_WM_PROBE_SUPPRESSIONS));

        manager_.setProcessEnvironment(environment_);
        manager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(manager_.waitForStarted(10000), "openbox did not start");
        // Until it has taken the display, or has ended.
        const QStringList check{QStringLiteral("-root"),
                                QStringLiteral("_NET_SUPPORTING_WM_CHECK")};
        const bool managed = QTest::qWaitFor(
            [&] {
                return manager_.state() != QProcess::Running ||
                       run(QStringLiteral("xprop"), check).contains(QStringLiteral("window id #"));
            },
            20000);
        QVERIFY2(manager_.state() == QProcess::Running,
                 qPrintable("openbox ended: " + manager_.readAllStandardError()));
        QVERIFY2(managed, "openbox did not take the display");
    }

    void cleanupTestCase() {
        stop(manager_);
        stop(server_);
    }

    void windowsUnderOpenbox() {
        QProcess program;
        program.setProcessEnvironment(environment_);
        program.start(QStringLiteral(NUMBREL_WM_PROBE), QStringList());
        QVERIFY2(program.waitForStarted(10000), "the probe did not start");
        const auto ending = qScopeGuard([&] { stop(program); });
        QString main, about;
        QElapsedTimer clock;
        clock.start();
        while ((main.isEmpty() || about.isEmpty()) && clock.elapsed() < 30000) {
            if (!program.canReadLine() && !program.waitForReadyRead(500)) {
                QVERIFY2(program.state() == QProcess::Running,
                         qPrintable("the probe ended: " + program.readAllStandardError()));
                continue;
            }
            while (program.canReadLine()) {
                const QStringList words = QString::fromLatin1(program.readLine()).split(' ');
                if (words.value(0) == QLatin1String("main")) main = words.value(1).trimmed();
                if (words.value(0) == QLatin1String("about")) about = words.value(1).trimmed();
            }
        }
        QVERIFY2(!main.isEmpty() && !about.isEmpty(), "the probe did not show its windows");

        // Openbox frames both windows: the outer frames land where the windows' rules say.
        const ClientGeometry mainWindow = geometryOnce(main, [](const ClientGeometry& now) {
            return now.extents.top() > 0 && now.outer().topLeft() == QPoint(227, 71);
        });
        QVERIFY2(mainWindow.extents.top() > 0, "the main window has no frame");
        QCOMPARE(mainWindow.client.size(), QSize(452, 436));
        QCOMPARE(mainWindow.outer().topLeft(), QPoint(227, 71));

        auto centred = [](const QRect& outer) {
            return QPoint(std::max(0, (kScreenWidth - outer.width()) / 2),
                          std::max(0, (kScreenHeight - outer.height()) / 2));
        };
        const ClientGeometry aboutWindow = geometryOnce(about, [&](const ClientGeometry& now) {
            return now.extents.top() > 0 && now.outer().topLeft() == centred(now.outer());
        });
        QVERIFY2(aboutWindow.extents.top() > 0, "the About window has no frame");
        QCOMPARE(aboutWindow.client.size(), QSize(329, 299));
        QCOMPARE(aboutWindow.outer().topLeft(), centred(aboutWindow.outer()));

        // The icon the window system holds: every size the package installs.
        const QString icon = run(QStringLiteral("xprop"),
                                 {QStringLiteral("-len"), QStringLiteral("100000000"),
                                  QStringLiteral("-id"), main, QStringLiteral("_NET_WM_ICON")});
        QStringList sizes;
        auto found =
            QRegularExpression(QStringLiteral("Icon \\((\\d+) x (\\d+)\\)")).globalMatch(icon);
        while (found.hasNext()) {
            const QRegularExpressionMatch match = found.next();
            sizes << match.captured(1) + QLatin1Char('x') + match.captured(2);
        }
        QCOMPARE(sizes, (QStringList{"32x32", "48x48", "64x64", "128x128", "256x256"}));

        program.closeWriteChannel(); // the probe closes its windows and ends
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(WindowManagerTest)
#include "tst_windowmanager.moc"
