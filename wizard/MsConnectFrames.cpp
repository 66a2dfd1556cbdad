/*
 * Lets the user enter a SQL Server connection and carries it between the controls, the engine's
 * database object and the metadata database. The controls are the only store: getters read them,
 * setters write them, and edits are reported through the base frame's change notification. The
 * second frame extends the first with a database box and a test button, placed in the grid rows
 * the first leaves free. The Assign and Load overrides call their base version first, then cast to
 * the SQL Server type and add their own values, so an object of another type gets only the base
 * frame's part.
 */
#include "wizard/MsConnectFrames.h"

#include "engine/MsEngine.h"
#include "engine/MsSqlDatabase.h"
#include "framework/NamedStrings.h"
#include "framework/ui/UiGuard.h"
#include "framework/ui/UiText.h"
#include "metadata/mssql/MsDatabase.h"
#include "metadata/mssql/NetServers.h"
#include "platform/ado/Ado.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace orvex {

namespace {

// Compared exactly when the server list is rebuilt, so a differently cased spelling counts as
// another server.
const char* const LocalServer = "(local)";

// QSpinBox clamps what is set later to this range too: a stored timeout of 9000 shows, and is read
// back, as 6000.
QSpinBox* NewSpin(QWidget* parent, int value)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(0, 6000);
    spin->setValue(value);
    return spin;
}

} // namespace

TMsConnectFrame::TMsConnectFrame(QWidget* parent) : TBaseConnectFrame(parent)
{
    FGrid = new QGridLayout(this);
    auto* laServer = new QLabel(T("sServer", "Server"), this);
    FcbServer = new TDropDownCombo(this);
    FcbServer->setEditable(true);
    FcbServer->addItem("localhost");
    // Must follow addItem: the first item added to an empty combo box becomes current and would
    // leave "localhost" as the text shown.
    FcbServer->setEditText(LocalServer);
    laServer->setBuddy(FcbServer);
    FrbWinAuth = new QRadioButton(T("sUseWinAuth", "&Use Windows authentication"), this);
    FrbSQLAuth = new QRadioButton(T("sUseSqlAuth", "&Use SQL Server authentication"), this);
    FrbWinAuth->setChecked(true);
    FlaLogin = new QLabel(T("sMsUserName", "&User name"), this);
    FedLogin = new QLineEdit(this);
    FlaLogin->setBuddy(FedLogin);
    FlaPassword = new QLabel(T("sMsPassword", "Pa&ssword"), this);
    FedPassword = new QLineEdit(this);
    FedPassword->setEchoMode(QLineEdit::Password);
    FlaPassword->setBuddy(FedPassword);
    auto* laConnectionTimeout = new QLabel(T("sConnectionTimeout", "Connection timeout (sec.)"), this);
    FedConnectionTimeout = NewSpin(this, 60);
    auto* laCommandTimeout = new QLabel(T("sCommandTimeout", "Command timeout (sec.)"), this);
    FedCommandTimeout = NewSpin(this, 0);

    FGrid->addWidget(laServer, 0, 0);
    FGrid->addWidget(FcbServer, 0, 1, 1, 2);
    FGrid->addWidget(FrbWinAuth, 1, 0, 1, 3);
    FGrid->addWidget(FrbSQLAuth, 2, 0, 1, 3);
    FGrid->addWidget(FlaLogin, 3, 0);
    FGrid->addWidget(FedLogin, 3, 1, 1, 2);
    FGrid->addWidget(FlaPassword, 4, 0);
    FGrid->addWidget(FedPassword, 4, 1, 1, 2);
    FGrid->addWidget(laConnectionTimeout, 5, 0);
    FGrid->addWidget(FedConnectionTimeout, 5, 1);
    FGrid->addWidget(laCommandTimeout, 6, 0);
    FGrid->addWidget(FedCommandTimeout, 6, 1);
    FGrid->setColumnStretch(2, 1);
    // The stretch sits far below the last row used, which keeps the controls at the top and leaves
    // rows from 7 on to a derived frame.
    FGrid->setRowStretch(20, 1);

    // One button is enough to watch: the two radio buttons share a parent and exclude each other,
    // so either choice toggles this one. Connected after the initial setChecked, so construction
    // does not report a change.
    connect(FrbWinAuth, &QRadioButton::toggled, this, [this] { Guarded([this] { UpdateAuth(); Changed(); }); });
    for (QWidget* w : {static_cast<QWidget*>(FcbServer), static_cast<QWidget*>(FedLogin),
                       static_cast<QWidget*>(FedPassword), static_cast<QWidget*>(FedConnectionTimeout),
                       static_cast<QWidget*>(FedCommandTimeout)})
        WatchChanges(w);
    // The server search runs anew each time the list is opened. Names found are added to those
    // already there, and true lets the list drop down.
    FcbServer->OnDropDown = [this] {
        std::string names;
        GetSqlServerNames(std::string(), names);
        AddNetworkServers(names);
        return true;
    };
    UpdateAuth();
    UpdateActions();
}

// Takes names separated by CR LF; blank ones are skipped. With an empty list, "SRV1\r\nsrv1" adds
// only SRV1, since MatchFixedString ignores letter case and the first name is already in the list
// when the second is looked up.
void TMsConnectFrame::AddNetworkServers(const std::string& names)
{
    for (const QString& line : Q(names).split("\r\n", Qt::SkipEmptyParts)) {
        const QString name = line.trimmed();
        if (!name.isEmpty() && FcbServer->findText(name, Qt::MatchFixedString) < 0) {
            // The text is saved and put back because adding to an empty list would select the new
            // item and overwrite what the user typed.
            const QString text = FcbServer->currentText();
            FcbServer->addItem(name);
            FcbServer->setEditText(text);
        }
    }
}

// Login and password are open only for SQL Server authentication in an enabled frame. Disabling
// them keeps their text, so switching back brings it up again.
void TMsConnectFrame::UpdateAuth()
{
    const bool sql = FrbSQLAuth->isChecked() && isEnabled();
    for (QWidget* w : {static_cast<QWidget*>(FlaLogin), static_cast<QWidget*>(FedLogin),
                       static_cast<QWidget*>(FlaPassword), static_cast<QWidget*>(FedPassword)})
        w->setEnabled(sql);
}

void TMsConnectFrame::changeEvent(QEvent* event)
{
    TBaseConnectFrame::changeEvent(event);
    // Qt does not re-enable children that were disabled explicitly, as UpdateAuth does while the
    // frame is off. The choice is therefore applied again once the frame is enabled.
    if (event->type() == QEvent::EnabledChange && isEnabled())
        UpdateAuth();
}

// Outer blanks are dropped from the server name, while login and password are passed on exactly as
// typed.
std::string TMsConnectFrame::GetHost() const { return FcbServer->currentText().trimmed().toStdString(); }
void TMsConnectFrame::SetHost(const std::string& value) { FcbServer->SetText(value); }
std::string TMsConnectFrame::GetLogin() const { return FedLogin->text().toStdString(); }
void TMsConnectFrame::SetLogin(const std::string& value) { FedLogin->setText(Q(value)); }
std::string TMsConnectFrame::GetPassword() const { return FedPassword->text().toStdString(); }
void TMsConnectFrame::SetPassword(const std::string& value) { FedPassword->setText(Q(value)); }
// True stands for Windows authentication here, false for a SQL Server login.
bool TMsConnectFrame::GetSpecAuth() const { return FrbWinAuth->isChecked(); }

void TMsConnectFrame::SetSpecAuth(bool value)
{
    (value ? FrbWinAuth : FrbSQLAuth)->setChecked(true);
    // Called directly because setChecked emits no toggled signal when the button was already
    // checked.
    UpdateAuth();
}

int TMsConnectFrame::GetConnectionTimeout() const { return FedConnectionTimeout->value(); }
void TMsConnectFrame::SetConnectionTimeout(int value) { FedConnectionTimeout->setValue(value); }
int TMsConnectFrame::GetCommandTimeout() const { return FedCommandTimeout->value(); }
void TMsConnectFrame::SetCommandTimeout(int value) { FedCommandTimeout->setValue(value); }

// An empty password is accepted; an empty login is not, unless Windows authentication is chosen. A
// server name of blanks counts as empty, because GetHost trims it.
bool TMsConnectFrame::CanConnect() const
{
    return !GetHost().empty() && (GetSpecAuth() || !GetLogin().empty());
}

// Runs after the base has loaded its settings and leaves "(local)" in the list exactly once, at
// the end: "(local)", "SRV1", "localhost" becomes "SRV1", "localhost", "(local)". SetItems keeps
// the text shown.
void TMsConnectFrame::LoadFromRegistry(const std::string& key)
{
    TBaseConnectFrame::LoadFromRegistry(key);
    std::vector<std::string> items = FcbServer->Items();
    std::erase_if(items, [](const std::string& s) { return s == LocalServer; });
    items.push_back(LocalServer);
    FcbServer->SetItems(items);
}

std::unique_ptr<TCoreDatabase> TMsConnectFrame::CreateDatabase() const { return MsEngine().NewDestinationDatabase(); }

void TMsConnectFrame::AssignToDatabase(TCoreDatabase& database) const
{
    TBaseConnectFrame::AssignToDatabase(database);
    auto* ms = dynamic_cast<TMsSqlDatabase*>(&database);
    if (!ms)
        return;
    ms->Host = GetHost();
    // This frame does not override GetPort, so the base's empty string arrives here unless a
    // derived frame supplies a port.
    ms->Port = GetPort();
    ms->WinAuth = GetSpecAuth();
    ms->ConnectionTimeout = GetConnectionTimeout();
    ms->CommandTimeout = GetCommandTimeout();
}

void TMsConnectFrame::AssignToMetaDatabase(TMetaDatabase& database) const
{
    TBaseConnectFrame::AssignToMetaDatabase(database);
    auto* ms = dynamic_cast<TMSDatabase*>(&database);
    if (!ms)
        return;
    ms->SetWinAuth(GetSpecAuth());
    ms->Connection().ConnectionTimeout = GetConnectionTimeout();
    ms->Connection().CommandTimeout = GetCommandTimeout();
}

void TMsConnectFrame::LoadFromMetaDatabase(TMetaDatabase& database)
{
    TBaseConnectFrame::LoadFromMetaDatabase(database);
    auto* ms = dynamic_cast<TMSDatabase*>(&database);
    if (!ms)
        return;
    SetSpecAuth(ms->GetWinAuth());
    SetConnectionTimeout(ms->Connection().ConnectionTimeout);
    SetCommandTimeout(ms->Connection().CommandTimeout);
}

// Port, database name and connect-as are left out; the derived frame adds the database name.
bool TMsConnectFrame::HasSetting(TConnectSetting setting) const
{
    return setting == csHost || setting == csLogin || setting == csPassword || setting == csCommandTimeout ||
           setting == csConnectionTimeout || setting == csSpecAuth;
}

// ---- with the database ---------------------------------------------------------------------

TMsDBConnectFrame::TMsDBConnectFrame(QWidget* parent) : TMsConnectFrame(parent)
{
    auto* laDatabase = new QLabel(T("sDatabase", "Database"), this);
    FedDatabase = new TDropDownCombo(this);
    FedDatabase->setEditable(true);
    laDatabase->setBuddy(FedDatabase);
    FbuTestConnection = new QPushButton(aTestConnect()->text(), this);
    connect(FbuTestConnection, &QPushButton::clicked, aTestConnect(), &QAction::trigger);
    // The button follows the action's enabled state, so it needs no update of its own when the
    // settings change.
    connect(aTestConnect(), &QAction::changed, FbuTestConnection,
            [this] { FbuTestConnection->setEnabled(aTestConnect()->isEnabled()); });
    Grid()->addWidget(laDatabase, 7, 0);
    Grid()->addWidget(FedDatabase, 7, 1, 1, 2);
    Grid()->addWidget(FbuTestConnection, 8, 1, 1, 2, Qt::AlignRight);
    WatchChanges(FedDatabase);
    // The names are read again at each opening, so the list fits the server and login entered at
    // that moment.
    FedDatabase->OnDropDown = [this] {
        FillDatabaseNames(*FedDatabase);
        return true;
    };
    // The activated signal comes only from a user's choice, so text set by code does not start the
    // creation of a database.
    connect(FedDatabase, &QComboBox::activated, this, [this] { Guarded([this] { DatabaseChosen(); }); });
    // Repeated here because virtual calls made during the base constructor end at TMsConnectFrame;
    // only now do this class's overrides, with the database condition, take part.
    UpdateActions();
    FbuTestConnection->setEnabled(aTestConnect()->isEnabled());
}

void TMsDBConnectFrame::DatabaseChosen()
{
    if (FedDatabase->currentText().toStdString() != GetCreateDatabaseItem())
        return;
    // Cleared first so the item's caption does not stand as a database name while the new name is
    // asked for. After cancel or failure the name is empty and CanConnect answers false.
    FedDatabase->setEditText(QString());
    SetDBName(CreateNewDatabase());
    Changed();
}

std::string TMsDBConnectFrame::GetDBName() const { return FedDatabase->currentText().trimmed().toStdString(); }
void TMsDBConnectFrame::SetDBName(const std::string& value) { FedDatabase->SetText(value); }

bool TMsDBConnectFrame::CanConnect() const { return TMsConnectFrame::CanConnect() && !GetDBName().empty(); }

void TMsDBConnectFrame::AssignToDatabase(TCoreDatabase& database) const
{
    TMsConnectFrame::AssignToDatabase(database);
    if (auto* ms = dynamic_cast<TMsSqlDatabase*>(&database))
        ms->SetName(GetDBName());
}

void TMsDBConnectFrame::AssignToMetaDatabase(TMetaDatabase& database) const
{
    TMsConnectFrame::AssignToMetaDatabase(database);
    if (auto* ms = dynamic_cast<TMSDatabase*>(&database))
        ms->SetName(GetDBName());
}

void TMsDBConnectFrame::LoadFromMetaDatabase(TMetaDatabase& database)
{
    TMsConnectFrame::LoadFromMetaDatabase(database);
    if (auto* ms = dynamic_cast<TMSDatabase*>(&database))
        SetDBName(ms->GetName());
}

// The name is compared with letter case, so "Sales" against "sales" counts as a changed
// connection.
bool TMsDBConnectFrame::ConnectionChanged(const TMetaDatabase& database) const
{
    return TMsConnectFrame::ConnectionChanged(database) || GetDBName() != database.GetName();
}

bool TMsDBConnectFrame::HasSetting(TConnectSetting setting) const
{
    return setting == csDBName || TMsConnectFrame::HasSetting(setting);
}

} // namespace orvex
