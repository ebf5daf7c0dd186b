// TShBrowse and BrowseForFolder: pick a folder in a tree of the file system's folders.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

// One folder dialog: a caption, a title text above a tree of folders from "/", a start
// folder selected when it opens, and an optional check that decides for every new
// selection whether OK can be pressed. Used for one dialog and then dropped.
//
//     TShBrowse browse;
//     browse.SetStartFolder("/var/backups");
//     if (browse.Execute()) use(browse.Folder());
class TShBrowse {
public:
    using ValidateEvent = std::function<bool(TShBrowse* sender, const QString& path)>;

    TShBrowse();

    // The dialog's owner; while a dialog is open it is the dialog itself (null after).
    QWidget* OwnerHandle() const { return m_ownerHandle; }
    void SetOwnerHandle(QWidget* owner) { m_ownerHandle = owner; }
    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& caption) { m_caption = caption; }
    // The chosen folder; also the last selection handed to OnValidate.
    const QString& Folder() const { return m_folder; }
    void SetFolder(const QString& folder) { m_folder = folder; }
    ValidateEvent OnValidate;
    const QString& StartFolder() const { return m_startFolder; }
    void SetStartFolder(const QString& folder) { m_startFolder = folder; }
    // Screen position; 0 in either means "centre", computed when the dialog opens and
    // kept, so a second Execute opens at the same place.
    int Left() const { return m_left; }
    void SetLeft(int left) { m_left = left; }
    int ImageIndex() const { return m_imageIndex; } // no icon index here: always 0
    int Top() const { return m_top; }
    void SetTop(int top) { m_top = top; }
    const QString& Title() const { return m_title; }
    void SetTitle(const QString& title) { m_title = title; }
    // Stored and handed on; no flag has a meaning for this dialog.
    quint32 Flags() const { return m_flags; }
    void SetFlags(quint32 flags) { m_flags = flags; }

    // Shows the dialog modally; true and Folder set when the user confirmed a folder.
    bool Execute();

    // The centred position of a dialog of outer size `dialog` in a work area of size
    // `workArea`: halves truncated toward zero, the work area's own origin not added.
    static QPoint CenteredPosition(QSize dialog, QSize workArea);

private:
    QPointer<QWidget> m_ownerHandle;
    QString m_caption;
    QString m_folder;
    QString m_startFolder;
    int m_left = 0;
    int m_imageIndex = 0;
    int m_top = 0;
    QString m_title;
    quint32 m_flags = 0;
};

// The chosen folder's path, or empty when the user cancels. Caption, title and start
// folder replace the defaults even when empty.
QString BrowseForFolder(const QString& caption, const QString& title, const QString& startFolder);
