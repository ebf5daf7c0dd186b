// An example host: a small window whose settings live in SQLite through the kit.
//
// The window keeps a note, a colour, a check box and its own position in the database
// stores of TNastaveniX (one SQLite file), binds them to its controls with SetVCL and
// GetVCL, loads them on start and saves them on close. Its own statements run through
// the logged query; the monitoring (log folder, slow limit, log everything) comes from
// settings in an INI file beside the database, so the log files appear there.
//
//     kit_settings_host [--data DIR] [--note TEXT] [--colour NAME] [--check] [--move X,Y]
//                       [--close] [--print]
// --note, --colour, --check and --move fill the controls as a user would; --close
// closes the window at once (saving); --print prints the loaded settings and ends.
#include "controls/TCheckBoxX.h"
#include "controls/TEditX.h"
#include "platform/Exception.h"
#include "query/QueryReport.h"
#include "query/QueryReportBoxes.h"
#include "query/TADOQueryX.h"
#include "settings/TNastaveniX.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {

const QString kConnection = QStringLiteral("host");

TNastaveniItem* AddItem(TNastaveniX& nast, const QString& name, TStoreType store, TVCLType type, const Variant& value,
                        QObject* control = nullptr)
{
    TNastaveniItem* item = nast.Nastaveni()->Add();
    item->SetValueName(name);
    item->SetStoreType(store);
    item->SetVCLType(type);
    item->SetValue(value);
    item->SetComponent(control);
    return item;
}

// Every table has a key: the stores find their rows by it.
void CreateTables()
{
    ExecCommand(QStringLiteral("CREATE TABLE IF NOT EXISTS host_global (id INTEGER PRIMARY KEY)"));
    ExecCommand(QStringLiteral("INSERT OR IGNORE INTO host_global (id) VALUES (1)"));
    ExecCommand(QStringLiteral("CREATE TABLE IF NOT EXISTS host_user (uid INTEGER PRIMARY KEY)"));
    ExecCommand(QStringLiteral("CREATE TABLE IF NOT EXISTS host_values (ntv_id INTEGER PRIMARY KEY, "
                               "storename VARCHAR(100) NOT NULL UNIQUE, val VARCHAR(250))"));
    ExecCommand(QStringLiteral("CREATE TABLE IF NOT EXISTS host_visits (at DATETIME)"));
}

class HostWindow : public QWidget {
public:
    explicit HostWindow(TNastaveniX& nast) : m_nast(nast)
    {
        setWindowTitle(QStringLiteral("Kit example"));
        auto* layout = new QVBoxLayout(this);
        eNote = new TEditX(this);
        eNote->setObjectName(QStringLiteral("eNote"));
        eColour = new TEditX(this);
        eColour->setObjectName(QStringLiteral("eColour"));
        cbCheck = new TCheckBoxX(this);
        cbCheck->setObjectName(QStringLiteral("cbCheck"));
        cbCheck->setText(QStringLiteral("Zaškrtnuto"));
        lVisits = new QLabel(this);
        for (QWidget* w : std::initializer_list<QWidget*>{eNote, eColour, cbCheck, lVisits})
            layout->addWidget(w);
        connect(eColour, &QLineEdit::textChanged, this, [this](const QString& name) {
            setStyleSheet(QStringLiteral("HostWindow { background: %1; }").arg(name)); });
    }
    TEditX* eNote;
    TEditX* eColour;
    TCheckBoxX* cbCheck;
    QLabel* lVisits;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Out of the controls into the items, the position by hand, then one save pass.
        m_nast.GetVCL();
        m_nast.ItemByName(QStringLiteral("left"))->SetAsInteger(x());
        m_nast.ItemByName(QStringLiteral("top"))->SetAsInteger(y());
        try {
            m_nast.SaveConf();
        } catch (const Exception& e) { // what was not stored stays Modified for a later try
            std::fprintf(stderr, "%s\n", qUtf8Printable(e.Message()));
        }
        event->accept();
    }

private:
    TNastaveniX& m_nast;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QueryReport::InstallWindowDefaults(); // a failed query shows its box, a running one the busy cursor
    QCommandLineParser args;
    args.addOptions({{"data", "Folder of the database, the INI file and the logs.", "dir"},
                     {"note", "Text for the note.", "text"}, {"colour", "Colour name.", "name"},
                     {"check", "Tick the check box."}, {"move", "Window position.", "x,y"},
                     {"close", "Close at once."}, {"print", "Print the settings and end."}});
    args.process(app);
    const QString dir = args.isSet("data") ? args.value("data") : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);

    // The stores read on the stores' Connection; statements run on G_Connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
    db.setDatabaseName(dir + QStringLiteral("/settings.sqlite"));
    G_Connection = kConnection;

    TNastaveniX nast;
    nast.SetBaseDir(dir + QLatin1Char('/'));
    nast.Ini()->SetIniFile(QStringLiteral("host.ini"));
    nast.SetConnection(kConnection);
    nast.SetGlobalDB(QStringLiteral("host_global"));
    nast.SetGVDB(QStringLiteral("host_values"));
    nast.UserDB()->SetUserDB(QStringLiteral("host_user"));
    nast.UserDB()->SetUserFld(QStringLiteral("uid"));
    nast.UserDB()->SetUserID(1);

    // Monitoring first, from the INI file (its defaults when the file has none).
    AddItem(nast, "logdir", stINI, tv_Text, Variant(dir + QStringLiteral("/log")));
    AddItem(nast, "slowlimit", stINI, tv_Value, Variant(200));
    AddItem(nast, "logall", stINI, tv_Checked, Variant(true));
    nast.LoadConfItems(QStringLiteral("logdir,slowlimit,logall"));
    G_LogDir = nast.ItemByName("logdir")->AsString();
    G_SlowLimit = static_cast<quint32>(nast.ItemByName("slowlimit")->AsInteger());
    G_LogAll = nast.ItemByName("logall")->AsBoolean();
    CreateTables();

    HostWindow window(nast);
    AddItem(nast, "colour", stGlobalDB, tv_Text, Variant("#f0f0f0"), window.eColour);
    AddItem(nast, "note", stGVDB, tv_Text, Variant(""), window.eNote);
    AddItem(nast, "check", stGVDB, tv_Checked, Variant(false), window.cbCheck);
    AddItem(nast, "left", stUserDB, tv_Value, Variant(100));
    AddItem(nast, "top", stUserDB, tv_Value, Variant(100));
    try {
        nast.LoadConf();
    } catch (const Exception& e) { // the failed items keep their defaults
        std::fprintf(stderr, "%s\n", qUtf8Printable(e.Message()));
    }

    // A statement and a query of the host's own, logged like the stores' work.
    ExecCommand(QStringLiteral("INSERT INTO host_visits (at) VALUES (?)"), {Variant::FromDate(
        Variant::DateTimeToDays(QDate::currentDate(), QTime::currentTime()))});
    TADOQueryX qVisits;
    qVisits.setObjectName(QStringLiteral("qVisits"));
    qVisits.OpenSQL(QStringLiteral("SELECT COUNT(*) AS n FROM host_visits"));
    const int visits = qVisits.HasRecords() ? qVisits.ReadField(QStringLiteral("n")).ToInt() : 0;

    if (args.isSet("print")) {
        QTextStream out(stdout);
        for (const char* name : {"note", "colour", "left", "top"})
            out << name << '=' << nast.ItemByName(name)->AsString() << '\n';
        out << "check=" << (nast.ItemByName("check")->AsBoolean() ? "yes" : "no") << '\n';
        out << "visits=" << visits << '\n';
        return 0;
    }

    nast.SetVCL(); // the loaded values into the controls
    window.lVisits->setText(QStringLiteral("Spuštěno %1krát").arg(visits));
    window.move(nast.ItemByName("left")->AsInteger(), nast.ItemByName("top")->AsInteger());
    if (args.isSet("note"))
        window.eNote->setText(args.value("note"));
    if (args.isSet("colour"))
        window.eColour->setText(args.value("colour"));
    if (args.isSet("check"))
        window.cbCheck->setChecked(true);
    window.show();
    if (args.isSet("move")) {
        const QStringList xy = args.value("move").split(QLatin1Char(','));
        window.move(xy.value(0).toInt(), xy.value(1).toInt());
    }
    if (args.isSet("close"))
        QTimer::singleShot(0, &window, &QWidget::close);
    return app.exec();
}
