// TShBrowse: the folder dialog, its placement, preselection and validation.
#include "dialogs/TShBrowse.h"

#include "dialogs/FrameWatcher.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The dialog's own caption, kept when the caller gives none.
const QString kOwnCaption = QStringLiteral("Vyhledat složku");

class FolderDialog : public QDialog {
public:
    explicit FolderDialog(QWidget* owner) : QDialog(owner)
    {
        setObjectName(QStringLiteral("ShBrowseDialog"));
        setWindowTitle(kOwnCaption);
        resize(360, 400);

        title = new QLabel(this);
        title->setObjectName(QStringLiteral("lTitle"));
        title->setWordWrap(true);

        model = new QFileSystemModel(this);
        model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
        model->setReadOnly(true);
        model->setRootPath(QStringLiteral("/"));

        tree = new QTreeView(this);
        tree->setObjectName(QStringLiteral("tvFolders"));
        tree->setModel(model);
        tree->setHeaderHidden(true);
        for (int column = 1; column < model->columnCount(); ++column)
            tree->hideColumn(column);
        tree->setSortingEnabled(true);
        tree->sortByColumn(0, Qt::AscendingOrder);

        hidden = new QCheckBox(QStringLiteral("Zobrazit skryté složky"), this);
        hidden->setObjectName(QStringLiteral("cbHidden"));
        connect(hidden, &QCheckBox::toggled, this, [this](bool show) {
            QDir::Filters filter = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives;
            if (show)
                filter |= QDir::Hidden;
            model->setFilter(filter);
        });

        buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btOK"));
        buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btCancel"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Storno"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        auto* layout = new QVBoxLayout(this);
        layout->addWidget(title);
        layout->addWidget(tree, 1);
        layout->addWidget(hidden);
        layout->addWidget(buttons);
    }

    QString SelectedPath() const
    {
        const QModelIndex current = tree->currentIndex();
        return current.isValid() ? model->filePath(current) : QString();
    }

    void Select(const QString& folder)
    {
        const QFileInfo info(folder);
        if (!info.isDir())
            return; // nothing selected in advance
        // "/srv/backup/" and "/srv/backup" are one folder.
        const QModelIndex index = model->index(QDir::cleanPath(info.absoluteFilePath()));
        if (!index.isValid())
            return;
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            tree->expand(up);
        tree->setCurrentIndex(index);
        KeepStartInView();
    }

    // The folders are listed and sorted in the background, and every folder that
    // arrives above the start folder pushes it down; the dialog's final size arrives
    // with the window manager's frame. Until the user moves in the tree, the start
    // folder is brought back into the middle after each such change.
    void KeepStartInView()
    {
        m_keepInView = true;
        const auto again = [this] {
            if (m_keepInView && !m_scrollPending) {
                m_scrollPending = true;
                QTimer::singleShot(0, this, [this] {
                    m_scrollPending = false;
                    if (m_keepInView && tree->currentIndex().isValid())
                        tree->scrollTo(tree->currentIndex(), QAbstractItemView::PositionAtCenter);
                });
            }
        };
        connect(model, &QFileSystemModel::directoryLoaded, this, again);
        connect(model, &QAbstractItemModel::rowsInserted, this, again);
        connect(model, &QAbstractItemModel::rowsRemoved, this, again);
        connect(model, &QAbstractItemModel::layoutChanged, this, again);
        connect(tree->verticalScrollBar(), &QScrollBar::rangeChanged, this, again);
        connect(tree->verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { m_keepInView = false; });
        tree->viewport()->installEventFilter(this);
        tree->installEventFilter(this);
        again();
    }

    std::function<void()> OnShown;
    // The dialog's size changed on screen (its layout settling, the window manager).
    std::function<void()> OnResized;

    QLabel* title = nullptr;
    QFileSystemModel* model = nullptr;
    QTreeView* tree = nullptr;
    QCheckBox* hidden = nullptr;
    QDialogButtonBox* buttons = nullptr;

private:
    bool m_keepInView = false;
    bool m_scrollPending = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            m_keepInView = false; // the user moves in the tree now
            break;
        case QEvent::Resize:
            if (watched == tree->viewport() && m_keepInView && tree->currentIndex().isValid())
                QTimer::singleShot(0, this, [this] {
                    if (m_keepInView && tree->currentIndex().isValid())
                        tree->scrollTo(tree->currentIndex(), QAbstractItemView::PositionAtCenter);
                });
            break;
        default:
            break;
        }
        return QDialog::eventFilter(watched, event);
    }

    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        if (OnShown && !event->spontaneous())
            OnShown();
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QDialog::resizeEvent(event);
        if (OnResized && isVisible())
            OnResized();
    }
};

// How long after it opens the dialog is centred again when its size changes: its word-
// wrapped title settles its height after the first layout, later on a busy machine, and
// a size the user gives it later by dragging its frame is left where the user put it.
constexpr int kSettleMs = 3000;

} // namespace

TShBrowse::TShBrowse() : m_caption(QStringLiteral("Browse for Folder")), m_title(QStringLiteral("Select folder")) {}

QPoint TShBrowse::CenteredPosition(QSize dialog, QSize workArea)
{
    // Integer division truncates toward zero, also for a dialog wider than the area.
    return {(workArea.width() - dialog.width()) / 2, (workArea.height() - dialog.height()) / 2};
}

bool TShBrowse::Execute()
{
    // Without an owner the dialog still belongs to the active window, so that it opens
    // above a window that stays on top.
    QWidget* owner = m_ownerHandle ? m_ownerHandle.data() : QApplication::activeWindow();
    FolderDialog dialog(owner);
    m_ownerHandle = &dialog;
    dialog.title->setText(m_title);
    QPushButton* ok = dialog.buttons->button(QDialogButtonBox::Ok);
    ok->setEnabled(false);

    QObject::connect(dialog.tree->selectionModel(), &QItemSelectionModel::currentChanged, &dialog,
                     [this, &dialog, ok](const QModelIndex& current) {
                         if (!current.isValid()) {
                             ok->setEnabled(false);
                             return;
                         }
                         if (!OnValidate) {
                             ok->setEnabled(true); // any folder will do
                             return;
                         }
                         m_folder = dialog.model->filePath(current);
                         ok->setEnabled(OnValidate(this, m_folder));
                     });

    // Centred here, the place is computed again once the window manager's frame is
    // known: the centre is the centre of the outer rectangle.
    bool centred = false;
    const auto centre = [this, &dialog] {
        const QScreen* screen = dialog.screen() ? dialog.screen() : QApplication::primaryScreen();
        const QSize workArea = screen ? screen->availableGeometry().size() : QSize();
        const QPoint at = CenteredPosition(dialog.frameGeometry().size(), workArea);
        m_left = at.x();
        m_top = at.y();
        dialog.move(m_left, m_top);
    };
    new FrameWatcher(&dialog, [&dialog, &centred, centre] {
        if (centred && dialog.isVisible())
            centre();
    });
    QElapsedTimer sinceShown;
    dialog.OnResized = [&centred, &sinceShown, centre] {
        if (centred && sinceShown.isValid() && sinceShown.elapsed() < kSettleMs)
            centre();
    };
    dialog.OnShown = [this, &dialog, &centred, &sinceShown, centre] {
        sinceShown.start();
        if (m_left == 0 || m_top == 0) {
            centred = true;
            centre();
        }
        dialog.move(m_left, m_top);
        if (!m_caption.isEmpty())
            dialog.setWindowTitle(m_caption);
        if (!m_startFolder.isEmpty())
            dialog.Select(m_startFolder);
    };

    const bool confirmed = dialog.exec() == QDialog::Accepted;
    const QString chosen = dialog.SelectedPath();
    if (!confirmed || chosen.isEmpty())
        return false;
    // A Linux path has no length limit worth a fixed buffer, and blanks at its ends are
    // part of a folder's name: the path is taken as it is.
    m_folder = chosen;
    return true;
}

QString BrowseForFolder(const QString& caption, const QString& title, const QString& startFolder)
{
    TShBrowse browse;
    browse.SetCaption(caption);
    browse.SetTitle(title);
    browse.SetStartFolder(startFolder);
    return browse.Execute() ? browse.Folder() : QString();
}
