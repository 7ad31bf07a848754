// The resources the Windows executable carries, read back by the system from an executable that
// links them, as Explorer and the loader read the program's: the icon in all its sizes, the
// version information, and the manifest with its DPI awareness.
#include <QTest>
#include <QXmlStreamReader>

#include <windows.h>

#include <vector>

namespace {

// A resource of this executable, as bytes; empty when there is none.
QByteArray ownResource(const wchar_t* name, const wchar_t* type) {
    HRSRC found = FindResourceW(nullptr, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    if (!loaded) return {};
    return QByteArray(static_cast<const char*>(LockResource(loaded)),
                      static_cast<qsizetype>(SizeofResource(nullptr, found)));
}

// One string of the version information's U.S. English, Unicode block.
QString versionString(const std::vector<char>& info, const QString& name) {
    const std::wstring key = (QStringLiteral("\\StringFileInfo\\040904B0\\") + name).toStdWString();
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || !value) return {};
    return QString::fromWCharArray(static_cast<const wchar_t*>(value)).left(int(length));
}

} // namespace

class TestWindowsResources : public QObject {
    Q_OBJECT

private slots:
    void iconHasEverySize() {
        // The icon group's directory: a header of three words, then 14 bytes an image.
        const QByteArray group = ownResource(L"IDI_ICON1", MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
        QVERIFY(group.size() >= 6);
        const auto word = [&](int at) {
            return int(uchar(group[at])) | int(uchar(group[at + 1])) << 8;
        };
        QCOMPARE(word(2), 1); // an icon, not a cursor
        const int count = word(4);
        QCOMPARE(group.size(), 6 + 14 * count);
        // Each entry: width, height, colours, a reserved byte, planes, bits a pixel, ...
        QList<int> sizes;
        for (int i = 0; i < count; ++i) {
            const int entry = 6 + 14 * i;
            const int width = uchar(group[entry]);
            sizes << (width == 0 ? 256 : width);
            QCOMPARE(word(entry + 6), 32); // 32-bit colour, with an alpha channel
        }
        QCOMPARE(sizes, QList<int>({16, 24, 32, 48, 256}));

        // And the system makes icons of it, the small and the large ones too.
        for (int size : {16, 32, 256}) {
            HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, size,
                                     size, LR_DEFAULTCOLOR);
            QVERIFY2(icon, qPrintable(QString::number(size)));
            DestroyIcon(static_cast<HICON>(icon));
        }
    }

    void versionInformation() {
        wchar_t path[MAX_PATH];
        QVERIFY(GetModuleFileNameW(nullptr, path, MAX_PATH) > 0);
        const DWORD bytes = GetFileVersionInfoSizeW(path, nullptr);
        QVERIFY(bytes > 0);
        std::vector<char> info(bytes);
        QVERIFY(GetFileVersionInfoW(path, 0, bytes, info.data()));

        QCOMPARE(versionString(info, QStringLiteral("ProductName")),
                 QStringLiteral("Kelvane Numbrel"));
        QCOMPARE(versionString(info, QStringLiteral("ProductVersion")),
                 QStringLiteral(NUMBREL_VERSION));
        QCOMPARE(versionString(info, QStringLiteral("FileVersion")),
                 QStringLiteral(NUMBREL_VERSION));
        QCOMPARE(versionString(info, QStringLiteral("LegalCopyright")),
                 QStringLiteral(NUMBREL_COPYRIGHT));
        QCOMPARE(versionString(info, QStringLiteral("OriginalFilename")),
                 QStringLiteral("Numbrel.exe"));

        // The numeric version is the same one: major.minor.0.0.
        void* fixed = nullptr;
        UINT length = 0;
        QVERIFY(VerQueryValueW(info.data(), L"\\", &fixed, &length));
        QCOMPARE(length, UINT(sizeof(VS_FIXEDFILEINFO)));
        const auto* version = static_cast<const VS_FIXEDFILEINFO*>(fixed);
        QCOMPARE(version->dwSignature, DWORD(0xFEEF04BD));
        const QStringList parts = QStringLiteral(NUMBREL_VERSION).split(u'.');
        QCOMPARE(HIWORD(version->dwProductVersionMS), parts.value(0).toUInt());
        QCOMPARE(LOWORD(version->dwProductVersionMS), parts.value(1).toUInt());
        QCOMPARE(version->dwProductVersionLS, DWORD(0));
        QCOMPARE(version->dwFileType, DWORD(VFT_APP));
    }

    void manifestDeclaresPerMonitorDpiAwareness() {
        const QByteArray manifest = ownResource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        QVERIFY(!manifest.isEmpty());
        QXmlStreamReader xml(manifest);
        QMap<QString, QString> settings;
        QString version;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (xml.name() == u"assemblyIdentity")
                version = xml.attributes().value(QLatin1StringView("version")).toString();
            else if (xml.name() == u"dpiAware" || xml.name() == u"dpiAwareness" ||
                     xml.name() == u"longPathAware")
                settings[xml.name().toString()] = xml.readElementText();
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(version, QStringLiteral(NUMBREL_VERSION ".0.0"));
        QCOMPARE(settings.value(QStringLiteral("dpiAwareness")), QStringLiteral("PerMonitorV2"));
        QCOMPARE(settings.value(QStringLiteral("dpiAware")), QStringLiteral("true/pm"));
        QCOMPARE(settings.value(QStringLiteral("longPathAware")), QStringLiteral("true"));
    }
};

QTEST_GUILESS_MAIN(TestWindowsResources)
#include "tst_windowsresources.moc"
