// TfNast: the settings window's fields, its two actions and its two path pickers.
#include "app/TfNast.h"

#include "app/AppGlobals.h"
#include "app/Tdata.h"
#include "app/WindowFont.h"
#include "controls/TActionManagerX.h"
#include "controls/TButtonX.h"
#include "controls/TEditX.h"
#include "dialogs/FrameWatcher.h"
#include "dialogs/MessageDialogs.h"
#include "dialogs/TShBrowse.h"
#include "platform/Exception.h"
#include "util/Utils.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>

#include <algorithm>
#include <iterator>

namespace {

// The setting each field edits.
const struct {
    const char* setting;
    const char* field;
} kBindings[] = {
    {"host", "eHost"}, {"user", "eUser"}, {"ps", "ePs"},          {"port", "ePort"},
    {"db", "eDb"},     {"dump", "eDump"}, {"backpth", "eBackPth"}, {"nazev", "eName"},
};

QFont InsideHelpFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    return font;
}

} // namespace

TfNast::TfNast(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fNast"));
    setWindowTitle(QStringLiteral("Nastavení"));
    setFont(WindowFont());
    setBackgroundRole(QPalette::Button); // the button face, as dialogs have
    setAutoFillBackground(true);

    sbClient = new QScrollArea(this);
    sbClient->setObjectName(QStringLiteral("sbClient"));
    sbClient->setFrameShape(QFrame::NoFrame);
    sbClient->setFocusPolicy(Qt::NoFocus); // no Tab stop that shows nothing
    sbClient->setBackgroundRole(QPalette::Button);
    client = new QWidget;
    client->setObjectName(QStringLiteral("client"));
    client->setBackgroundRole(QPalette::Button);
    client->setAutoFillBackground(true);

    // Created in tab order.
    eDump = AddField("eDump", QStringLiteral("Mysqldump.exe:"), 76, {9, 36, 241, 21});
    eBackPth = AddField("eBackPth", QStringLiteral("Cesta pro zálohy:"), 81, {9, 81, 241, 21});
    eName = AddField("eName", QStringLiteral("Předpona souboru:"), 91, {9, 123, 157, 21});
    eHost = AddField("eHost", QStringLiteral("Host:"), 25, {9, 165, 157, 21});
    ePort = AddField("ePort", QStringLiteral("Port:"), 22, {171, 165, 52, 21});
    eDb = AddField("eDb", QStringLiteral("Databáze:"), 49, {9, 207, 79, 21});
    eUser = AddField("eUser", QStringLiteral("Uživatel:"), 41, {93, 207, 103, 21});
    ePs = AddField("ePs", QStringLiteral("Heslo:"), 30, {201, 207, 91, 21});
    eDump->SetHasButton(true);
    eDump->OnButtonClick = [this](TEditX*) { eDumpButtonClick(); };
    eBackPth->SetHasButton(true);
    eBackPth->OnButtonClick = [this](TEditX*) { eBackPthButtonClick(); };
    ePs->SetPasswordChar(u'x');

    ActionManagerX1 = new TActionManagerX(this);
    ActionManagerX1->setObjectName(QStringLiteral("ActionManagerX1"));
    ActionManagerX1->SetStyleName(QStringLiteral("XP Style"));
    actUlozit = ActionManagerX1->AddAction(QStringLiteral("actUlozit"), QStringLiteral("Uložit nastavení"));
    actZavrit = ActionManagerX1->AddAction(QStringLiteral("actZavrit"), QStringLiteral("Zavřít"));
    connect(actUlozit, &QAction::triggered, this, [this] { actUlozitExecute(); });
    connect(actZavrit, &QAction::triggered, this, [this] { actZavritExecute(); });

    btUlozit = new TButtonX(client);
    btUlozit->setObjectName(QStringLiteral("btUlozit"));
    btUlozit->setGeometry(9, 243, 115, 25);
    btUlozit->SetAction(actUlozit);
    btClose = new TButtonX(client);
    btClose->setObjectName(QStringLiteral("btClose"));
    btClose->setGeometry(177, 243, 115, 25);
    btClose->SetAction(actZavrit);

    // The surface is as large as its controls reach; the window scrolls when smaller.
    client->resize(client->childrenRect().bottomRight().x() + 1, client->childrenRect().bottomRight().y() + 1);
    sbClient->setWidget(client);

    // Esc does what "Zavřít" does, as in any dialog-like window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("scEscape"));
    connect(escape, &QShortcut::activated, actZavrit, &QAction::trigger);

    move(99, 170);
    resize(kOuterSize);
    // The designed size includes the frame, which the window manager adds after the
    // first show and reports a moment later.
    new FrameWatcher(this, [this] { FitFrame(); });

    if (::data)
        for (const auto& binding : kBindings) {
            TNastaveniItem* item = ::data->nast->ItemByName(QString::fromLatin1(binding.setting));
            item->SetComponent(findChild<TEditX*>(QString::fromLatin1(binding.field)));
            item->SetVCLType(tv_Text);
        }
}

TEditX* TfNast::AddField(const char* name, const QString& caption, int labelWidth, QRect bounds)
{
    auto* field = new TEditX(client);
    field->setObjectName(QString::fromLatin1(name));
    field->SetInsideHelpFont(InsideHelpFont());
    field->SetCaption(caption);
    field->CaptionLabel()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
    // The designed widths fit the designed font; a wider substitute font keeps the
    // whole caption.
    field->CaptionLabel()->resize(std::max(labelWidth, field->CaptionLabel()->width()), 13);
    field->SetBtnCaption(QStringLiteral("..."));
    field->setGeometry(bounds);
    field->PlaceLabel();
    return field;
}

void TfNast::FitFrame()
{
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(kOuterSize - frame);
    sbClient->setGeometry(rect());
}

void TfNast::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    sbClient->setGeometry(rect());
}

void TfNast::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A restore from minimised brings spontaneous show events: they must not overwrite
    // what the user has typed and not yet saved.
    if (!event->spontaneous())
        FormShow();
}

void TfNast::FormShow()
{
    if (!::data)
        return;
    try {
        ::data->nast->SetVCL();
    } catch (const Exception& e) {
        MsgBox(e.Message(), mtError);
    }
}

void TfNast::actUlozitExecute()
{
    if (!::data)
        return;
    try {
        ::data->nast->GetVCL();
        ::data->nast->SaveConf();
        ::data->NoteSettingsStored();
    } catch (const Exception& e) {
        MsgBox(e.Message(), mtError);
        return;
    }
    InfoMsg(QStringLiteral("Uloženo..."));
}

bool TfNast::HasUnsavedEdits() const
{
    if (!::data || !isVisible())
        return false;
    return UntouchedFields().size() != int(std::size(kBindings));
}

QStringList TfNast::UntouchedFields() const
{
    QStringList untouched;
    if (!::data)
        return untouched;
    for (const auto& binding : kBindings) {
        const auto* field = findChild<TEditX*>(QString::fromLatin1(binding.field));
        if (field && field->text() == ::data->nast->ItemByName(QString::fromLatin1(binding.setting))->AsString())
            untouched << field->objectName();
    }
    return untouched;
}

void TfNast::ShowSettings(const QStringList& fields)
{
    if (!::data)
        return;
    for (const auto& binding : kBindings)
        if (fields.contains(QString::fromLatin1(binding.field)))
            if (auto* field = findChild<TEditX*>(QString::fromLatin1(binding.field)))
                field->setText(::data->nast->ItemByName(QString::fromLatin1(binding.setting))->AsString());
}

void TfNast::actZavritExecute()
{
    close(); // not the main window: this only hides it
}

void TfNast::eBackPthButtonClick()
{
    const QString folder = BrowseForFolder(QStringLiteral("Cesta k výpisům"), QStringLiteral("Zadejte cestu:"), eBackPth->text());
    if (!folder.isEmpty())
        eBackPth->setText(WithTrailingBackslash(folder));
}

QFileDialog* TfNast::DumpDialog()
{
    // Made when first wanted: a file dialog saves its state into the user's Qt
    // settings when it goes, which an unattended run must not write.
    if (!od) {
        // Qt's own dialog, not the desktop's, so that it behaves the same everywhere.
        od = new QFileDialog(this);
        od->setObjectName(QStringLiteral("od"));
        od->setOption(QFileDialog::DontUseNativeDialog);
        // Any typed name is taken: a bare name is looked up beside the program and
        // along PATH when a backup runs.
        od->setFileMode(QFileDialog::AnyFile);
        od->setAcceptMode(QFileDialog::AcceptOpen);
    }
    return od;
}

void TfNast::eDumpButtonClick()
{
    DumpDialog(); // sets od
    const QString current = eDump->text();
    od->setDirectory(QFileInfo(current).absolutePath());
    od->selectFile(current);
    if (od->exec() != QDialog::Accepted || od->selectedFiles().isEmpty())
        return;
    const QFileInfo chosen(od->selectedFiles().constFirst());
    // A bare name that is no file in the folder stays a bare name, found along PATH
    // at run time; anything else is the chosen file's full path.
    if (!chosen.exists() && QDir(chosen.absolutePath()) == od->directory())
        eDump->setText(chosen.fileName());
    else
        eDump->setText(chosen.absoluteFilePath());
}
