#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>

namespace base {
class AtomicFile;
}
class ReferencingEncoder;

// Text files in the GBK code page (Windows code page 936), as the export
// file is written.
class GbkTextFile {
public:
    // GBK bytes of the text; a character that GBK cannot hold becomes a
    // numeric character reference (&#x20AC; style), which an XML reader
    // turns back into the character, instead of a lossy "?". So does a
    // private use character (U+E000..U+F8FF), which would otherwise go to
    // GBK's user-defined areas that other GBK readers refuse.
    static QByteArray encode(const QString& text);

    // Writes a text box's text as lines, each ended by CR LF, replacing any
    // file of that name (as Staged, published at once). Lines are separated by line feeds or Unicode line
    // and paragraph separators (a CR just before one belongs to the break);
    // a final line break does not start another line, and an empty text
    // has no lines.
    // The data is on the disk when this returns (the file is synced before
    // it takes the name), so nothing that depends on the file may happen
    // before. Throws ExportFileError:
    //   "Cannot create file "<path>". <reason>" when it cannot be created,
    //   "Stream write error" when writing or syncing fails; an existing file
    //   of that name is then left as it was.
    static void write(const QString& path, const QString& text);

    // The bytes write() puts in the file for this text, appended to out.
    static void appendLines(QStringView text, QByteArray& out);

    // GBK bytes of a text made in pieces (the export's values), each piece
    // appended to one array as encode() gives it; the characters met are
    // looked up once for all the pieces.
    class Encoder {
    public:
        Encoder();
        ~Encoder();
        Encoder(const Encoder&) = delete;
        Encoder& operator=(const Encoder&) = delete;
        void append(QStringView text, QByteArray& out);

    private:
        std::unique_ptr<ReferencingEncoder> m_encoder;
    };

    // The same bytes written under a temporary name beside `path` and synced,
    // to take the name only when publish() says so: a file whose content
    // goes with a change elsewhere (the export's marking) appears only once
    // that change is made, and never appears when it fails. Dropped without
    // publish() or keep(), the temporary file is removed. Throws
    // ExportFileError as write() does.
    class Staged {
    public:
        Staged(const QString& path, const QString& text);
        // The bytes as they are: a file's whole content.
        Staged(const QString& path, const QByteArray& fileBytes);
        ~Staged();
        Staged(const Staged&) = delete;
        Staged& operator=(const Staged&) = delete;

        // The final and the temporary path, native separators.
        const QString& path() const { return m_path; }
        const QString& temporaryPath() const { return m_temporary; }
        // Renames the file to its path, replacing any file of that name.
        // Throws ExportFileError naming the reason; the temporary file then stays.
        void publish();
        // Leaves the temporary file where it is (its content is needed).
        void keep();

    private:
        void create();
        // Runs produce, which hands the file's bytes to the function it is given.
        void fill(const std::function<void(const std::function<void(const QByteArray&)>&)>& produce);

        QString m_path;
        QString m_temporary;
        std::unique_ptr<base::AtomicFile> m_file;
    };

private:
    // The text as GBK lines ended by CR LF, a slice at a time.
    static void encodeLines(QStringView text, const std::function<void(const QByteArray&)>& out);
};
