/*
 * Qt frames for entering ODBC, OLE DB and Access connection details, built on a base frame that
 * handles loading, saving, testing and listing databases. The base works through virtual getters
 * and setters, and HasSetting tells it which of them a frame supports. LoadSettings must run
 * before SaveSettings, because it builds the registry key that both use. For a connection,
 * NewDatabase creates the frame's own database type and AssignToDatabase fills it from the
 * controls. Control edits pass through WatchChanges, while Changed refreshes the actions and calls
 * OnChange unless settings are being loaded.
 */
#include "wizard/ConnectFrames.h"

#include "framework/ui/UiText.h"
#include "wizard/ConnectDialogs.h"

#include "metadata/PasswordCoding.h"
#include "framework/Classes.h"
#include "framework/NamedStrings.h"
#include "framework/SysUtils.h"
#include "framework/ui/FileEdits.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiGuard.h"
#include "metadata/access/AccessMeta.h"
#include "metadata/MetaDatabase.h"
#include "metadata/odbc/OdbcMeta.h"
#include "metadata/oledb/OleDbMeta.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace orvex {

namespace {

// Compares through QString so that case folding also covers letters outside ASCII, which a
// byte-wise comparison of the std::string would miss.
bool SameTextCi(const std::string& a, const std::string& b)
{
    return QString::compare(Q(a), Q(b), Qt::CaseInsensitive) == 0;
}

// The hourglass while a connection is tried; restored before any box is shown.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { Restore(); }
    // May be called repeatedly: Qt keeps override cursors on a stack, so a second pop could remove
    // a cursor that somebody else pushed. FOn makes the destructor do nothing after an explicit
    // call.
    void Restore()
    {
        if (FOn)
            QApplication::restoreOverrideCursor();
        FOn = false;
    }

private:
    bool FOn = true;
};

// Reading one stored value; a value of another type than expected is skipped like a missing one.
bool ReadText(TRegistry& reg, const char* name, std::string& value)
{
    const TRegValue* v = reg.FindValue(name);
    if (!v || (v->Type != TRegDataType::rdString && v->Type != TRegDataType::rdExpandString))
        return false;
    // Reached only for a text value. On the false path the caller's variable keeps what it had, so
    // callers must test the result before using it.
    value = v->Text;
    return true;
}

bool ReadNumber(TRegistry& reg, const char* name, int& value)
{
    const TRegValue* v = reg.FindValue(name);
    if (!v || v->Type != TRegDataType::rdInteger)
        return false;
    // The stored number is narrowed to int here. Range limits are left to the receiving control;
    // the spin boxes clamp what they are given.
    value = static_cast<int>(v->Number);
    return true;
}

// Builds a spin box running from 0 to maximum. The range is set before the value because QSpinBox
// clamps to its current range, which ends at 99 by default. With a maximum of 600, a later
// setValue(900) shows 600.
QSpinBox* NewSpin(QWidget* parent, int maximum, int value)
{
    auto* spin = new QSpinBox(parent);
    spin->setRange(0, maximum);
    spin->setValue(value);
    return spin;
}

// Ties a push button to an action: a click triggers the action, and the button follows its enabled
// state. Only later changes are followed, so the action must still be enabled when the button is
// made. The text is copied once and can then be replaced on the button alone.
QPushButton* ActionButton(QWidget* parent, QAction* action)
{
    auto* button = new QPushButton(action->text(), parent);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    return button;
}

} // namespace

// ---- recent lists ------------------------------------------------------------------------

std::vector<std::string> ReadRegistryList(TRegistry& registry, const std::string& key)
{
    std::vector<std::string> items;
    // A key that can't be opened gives an empty list, which is the normal case before anything has
    // been saved.
    if (!registry.OpenKeyReadOnly(key))
        return items;
    std::vector<std::string> names = registry.GetValueNames();
    // WriteRecentList names the values A, B, C and so on by recency, so sorting the names brings
    // the newest entry back to the front.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        std::string text;
        if (ReadText(registry, name.c_str(), text))
            items.push_back(text);
    }
    // Closing here lets the caller open another key with the same TRegistry object, as the base
    // frame does after reading its hosts.
    registry.CloseKey();
    return items;
}

// Puts current at the front of items, trims the list and rewrites the key. Items is changed in
// place so that the caller can show the same list in its combo. With items x, Y, z and current y,
// the result is y, x, z, stored as A=y, B=x, C=z. An empty current adds nothing, but the list is
// still trimmed and rewritten.
void WriteRecentList(TRegistry& registry, const std::string& key, std::vector<std::string>& items,
                     const std::string& current)
{
    if (!current.empty()) {
        // The match ignores case, so a name retyped in other letters moves to the front with its
        // new spelling instead of appearing twice.
        auto found = std::find_if(items.begin(), items.end(), [&](const std::string& s) { return SameTextCi(s, current); });
        if (found != items.end())
            items.erase(found);
        items.insert(items.begin(), current);
    }
    if (items.size() > static_cast<std::size_t>(MaxRecentItems))
        items.resize(MaxRecentItems);
    // The whole key goes first; otherwise a list that has become shorter would leave old letters
    // behind, and the next read would bring them back.
    registry.DeleteKey(key);
    if (!registry.OpenKey(key, true))
        return;
    for (std::size_t i = 0; i < items.size(); ++i)
        registry.WriteString(std::string(1, char('A' + i)), items[i]);
    registry.CloseKey();
}

// ---- drop-down combo ---------------------------------------------------------------------

TDropDownCombo::TDropDownCombo(QWidget* parent) : QComboBox(parent)
{
    setMaxVisibleItems(16);
    // Without this, pressing Enter in an editable combo would add the typed text to the list.
    // Entries are meant to come from SetItems, since the save methods write the combo's items back
    // as the recent list.
    setInsertPolicy(QComboBox::NoInsert);
}

std::vector<std::string> TDropDownCombo::Items() const
{
    std::vector<std::string> items;
    for (int i = 0; i < count(); ++i)
        items.push_back(itemText(i).toStdString());
    return items;
}

// Replaces the entries while keeping the text the user sees. Signals are blocked so that refilling
// the list is not taken for an edit, and the earlier blocking state is put back at the end.
void TDropDownCombo::SetItems(const std::vector<std::string>& items)
{
    const QString text = currentText();
    const bool wasBlocked = blockSignals(true);
    clear();
    for (const auto& item : items)
        addItem(Q(item));
    if (isEditable()) {
        // Adding the first entry to an empty combo selects it and overwrites the edit text.
        // Selection is therefore dropped before the saved text is restored, which need not match
        // an entry.
        setCurrentIndex(-1);
        setEditText(text);
    } else {
        // If the old text is no longer in the list, findText returns -1 and nothing is selected.
        // FillDataSources relies on this to notice a vanished entry.
        setCurrentIndex(findText(text));
    }
    blockSignals(wasBlocked);
}

std::string TDropDownCombo::Text() const { return currentText().toStdString(); }

void TDropDownCombo::SetText(const std::string& text)
{
    if (isEditable()) {
        setEditText(Q(text));
        return;
    }
    // A fixed list can show only what it holds: unknown text gives index -1 and clears the
    // selection. The search is exact and case-sensitive, so the list must be filled before this
    // call.
    setCurrentIndex(findText(Q(text)));
}

// Calls OnDropDown before the list opens, so the owner can refill the entries or, by returning
// false, put something else in place of the popup. With no handler the list just opens.
void TDropDownCombo::showPopup()
{
    bool open = true;
    if (OnDropDown)
        Guarded([&] { open = OnDropDown(); });
    if (open)
        QComboBox::showPopup();
}

// ---- base frame --------------------------------------------------------------------------

TBaseConnectFrame::TBaseConnectFrame(QWidget* parent) : TBaseFrame(parent)
{
    FaTestConnect = AddFrameAction(new QAction(T("sTestConnect", "Test Connection"), this));
    connect(FaTestConnect, &QAction::triggered, this, [this] { Guarded([this] { aTestConnectExecute(); }); });
}

void TBaseConnectFrame::Changed()
{
    // Actions are refreshed even during loading, so their enabled state matches the loaded values.
    // Only the outside notification is held back, since filling the controls from storage is not
    // an edit.
    UpdateActions();
    if (!FLoading && FOnChange)
        FOnChange();
}

// Checks only the settings that HasSetting claims, so a frame without a host is not held up by an
// empty one. The OLE DB frame, for example, needs just its connection string. Password and
// timeouts are not examined, so a blank password doesn't block a test.
bool TBaseConnectFrame::CanConnect() const
{
    if (HasSetting(csHost) && GetHost().empty())
        return false;
    if (HasSetting(csPort) && GetPort().empty())
        return false;
    if (HasSetting(csLogin) && GetLogin().empty())
        return false;
    if (HasSetting(csDBName) && GetDBName().empty())
        return false;
    return true;
}

// Covers the same four fields as AssignToMetaDatabase and ConnectionChanged; a field added to one
// belongs in all three. The database name is not carried over here.
void TBaseConnectFrame::LoadFromMetaDatabase(TMetaDatabase& database)
{
    SetHost(database.GetHost());
    SetPort(database.GetPort());
    SetLogin(database.GetLogin());
    SetPassword(database.GetPassword());
}

void TBaseConnectFrame::AssignToMetaDatabase(TMetaDatabase& database) const
{
    database.SetHost(GetHost());
    database.SetPort(GetPort());
    database.SetLogin(GetLogin());
    database.SetPassword(GetPassword());
}

// Hands over only the credentials. The frames below call this first and then add the name and
// options that their own database type knows.
void TBaseConnectFrame::AssignToDatabase(TCoreDatabase& database) const
{
    database.Login = GetLogin();
    database.Password = GetPassword();
}

// Plain string comparison, so a host that differs only in letter case counts as changed.
bool TBaseConnectFrame::ConnectionChanged(const TMetaDatabase& database) const
{
    return GetHost() != database.GetHost() || GetPort() != database.GetPort() || GetLogin() != database.GetLogin() ||
           GetPassword() != database.GetPassword();
}

// The form of the name that goes into the registry. A frame whose name can carry passwords
// overrides this, as the OLE DB frame does.
std::string TBaseConnectFrame::StoredDBName() const { return GetDBName(); }

// Fills the controls from the key and its Hosts subkey. A value that is missing, of another type
// or not claimed by HasSetting leaves its control alone, so defaults survive a first run. The
// password is not among the values read here, nor does SaveToRegistry write it.
void TBaseConnectFrame::LoadFromRegistry(const std::string& key)
{
    TRegistry reg(HKEY_CURRENT_USER);
    // Done before the main key is opened, because ReadRegistryList opens and closes a key on the
    // same object. GetHostList returns null for a frame without a host combo.
    if (TDropDownCombo* hosts = GetHostList())
        hosts->SetItems(ReadRegistryList(reg, key + "\\Hosts"));
    if (!reg.OpenKeyReadOnly(key))
        return;
    std::string text;
    int number = 0;
    if (HasSetting(csHost) && ReadText(reg, "Host", text))
        SetHost(text);
    if (HasSetting(csPort) && ReadText(reg, "Port", text))
        SetPort(text);
    if (HasSetting(csLogin) && ReadText(reg, "Login", text))
        SetLogin(text);
    if (HasSetting(csDBName) && ReadText(reg, "DBName", text))
        SetDBName(text);
    if (HasSetting(csConnectionTimeout) && ReadNumber(reg, "ConnectionTimeout", number))
        SetConnectionTimeout(number);
    if (HasSetting(csCommandTimeout) && ReadNumber(reg, "CommandTimeout", number))
        SetCommandTimeout(number);
    if (HasSetting(csSpecAuth) && ReadNumber(reg, "SpecAuth", number))
        SetSpecAuth(number != 0);
    if (HasSetting(csConnectAs) && ReadText(reg, "ConnectAs", text))
        SetConnectAs(text);
}

void TBaseConnectFrame::SaveToRegistry(const std::string& key)
{
    TRegistry reg(HKEY_CURRENT_USER);
    if (TDropDownCombo* hosts = GetHostList()) {
        std::vector<std::string> items = hosts->Items();
        // Moves the current host to the front of the stored list. This too must come before the
        // main key is opened, as the call closes whatever key it used.
        WriteRecentList(reg, key + "\\Hosts", items, GetHost());
        hosts->SetItems(items);
    }
    if (!reg.OpenKey(key, true))
        return;
    reg.BeginUpdate();
    if (HasSetting(csHost))
        reg.WriteString("Host", GetHost());
    if (HasSetting(csPort))
        reg.WriteString("Port", GetPort());
    if (HasSetting(csLogin))
        reg.WriteString("Login", GetLogin());
    // StoredDBName rather than GetDBName, so that a frame can strip what should not be written
    // down.
    if (HasSetting(csDBName))
        reg.WriteString("DBName", StoredDBName());
    if (HasSetting(csConnectionTimeout))
        reg.WriteInteger("ConnectionTimeout", GetConnectionTimeout());
    if (HasSetting(csCommandTimeout))
        reg.WriteInteger("CommandTimeout", GetCommandTimeout());
    if (HasSetting(csSpecAuth))
        reg.WriteBool("SpecAuth", GetSpecAuth());
    if (HasSetting(csConnectAs))
        reg.WriteString("ConnectAs", GetConnectAs());
    reg.EndUpdate();
}

// Gives the caller a fresh object filled from the controls on each call, so testing or listing
// works with its own connection. CreateDatabase and AssignToDatabase are overridden as a pair: the
// second casts to the type that the first creates.
std::unique_ptr<TCoreDatabase> TBaseConnectFrame::NewDatabase() const
{
    auto database = CreateDatabase();
    AssignToDatabase(*database);
    return database;
}

void TBaseConnectFrame::LoadSettings(const std::string& baseKey)
{
    // Lowers FLoading through a destructor, so it is cleared even if reading throws. A flag left
    // up would silence OnChange for good.
    struct TLoading {
        bool& flag;
        TLoading(bool& f) : flag(f) { flag = true; }
        ~TLoading() { flag = false; }
    } loading(FLoading);
    FRegistryKey = baseKey;
    if (FRegistryKey.empty() || FRegistryKey.back() != '\\')
        FRegistryKey += '\\';
    FRegistryKey += GetRegistrySection();
    LoadFromRegistry(FRegistryKey);
}

void TBaseConnectFrame::SaveSettings()
{
    // Never loaded: there is no key to write under.
    if (!FRegistryKey.empty())
        SaveToRegistry(FRegistryKey);
}

std::string TBaseConnectFrame::GetCreateDatabaseItem()
{
    return GetNamedString("sCreateNewDatabase", "<Create new database>");
}

// Connects with the current settings and offers the server's databases, headed by the entry for
// creating a new one. Errors are kept until the end, so the combo is filled whether or not the
// connection works.
void TBaseConnectFrame::FillDatabaseNames(TDropDownCombo& items)
{
    TWaitCursor wait;
    std::vector<std::string> names;
    std::unique_ptr<TCoreDatabase> database;
    std::string failure;
    try {
        database = NewDatabase();
        // Clears the name that the frame may have put in. The connection is for listing databases,
        // so it should not depend on one particular database.
        database->SetName(std::string());
        if (database->Connect()) {
            TStringList list;
            database->GetDatabaseNames(list);
            for (int i = 0; i < list.Count(); ++i)
                names.push_back(list[i]);
        }
    } catch (const std::exception& error) {
        // Only remembered here: a message box at this point would appear under the hourglass and
        // before the combo has been filled.
        failure = error.what();
    }
    // Added outside the try block, so creating a database is offered even when the existing ones
    // can't be listed.
    names.insert(names.begin(), GetCreateDatabaseItem());
    items.SetItems(names);
    if (database && database->GetConnected()) {
        try {
            database->Disconnect();
        } catch (const std::exception&) {
            // The list is what mattered; the object is freed below.
        }
    }
    // The object is freed and the cursor restored before ShowError, so no connection object is
    // held while the box waits for the user.
    database.reset();
    wait.Restore();
    if (!failure.empty())
        ShowError(failure);
}

// Asks for a name, creates the database and returns its name. An empty result means that there is
// none to select: the user cancelled, the name was blank or creation failed. Failures have already
// been reported by then.
std::string TBaseConnectFrame::CreateNewDatabase()
{
    std::string name;
    if (!InputQueryDlg(GetNamedString("sCreateDatabase", "Create new database"),
                       GetNamedString("sDatabaseName", "Database name"), name))
        return {};
    // Trimmed before the check, so a name of spaces alone is refused as empty, and the returned
    // name is the one that was created.
    name = QString::fromStdString(name).trimmed().toStdString();
    if (name.empty()) {
        ShowError(GetNamedString("sDatabaseNameIsEmpty", "Database name can't be empty!"));
        return {};
    }
    try {
        // Declared inside the try block so that unwinding restores the cursor before the handler
        // shows its box. On success it is likewise gone before ShowInfo.
        TWaitCursor wait;
        auto database = NewDatabase();
        database->SetName(name);
        database->CreateDatabase();
        // A server that could not be reached must not read as a database created.
        if (!database->GetConnected())
            throw Exception(FormatNamedString("sConnectionFailedFmt", "Connection Failed:\r\n%s", database->GetName()));
    } catch (const std::exception& error) {
        ShowError(error.what());
        return {};
    }
    ShowInfo(GetNamedString("sDatabaseCreated", "New database has been successfully created."));
    return name;
}

// Tries the connection on an object the caller owns and reports the outcome in a box. An exception
// from Connect is shown, not passed on.
void TestDatabaseConnection(TCoreDatabase& database)
{
    TWaitCursor wait;
    try {
        const bool connected = database.Connect();
        // The cursor object lives outside the try block, so both paths must restore it by hand
        // before showing a box. Its destructor then finds nothing left to do.
        wait.Restore();
        if (connected)
            ShowInfo(GetNamedString("sConnected", "Test connection succeeded!"));
    } catch (const std::exception& error) {
        wait.Restore();
        ShowError(FormatNamedString("sConnectionFailedFmt", "Connection Failed:\r\n%s", error.what()));
    }
}

void TBaseConnectFrame::aTestConnectExecute()
{
    // A temporary object filled from the controls, so the test uses what is on screen now, saved
    // or not, and the object is freed when the method ends.
    auto database = NewDatabase();
    TestDatabaseConnection(*database);
}

// Enables the test action only when CanConnect is satisfied. Frames with actions of their own call
// this first and then set theirs.
bool TBaseConnectFrame::alFrameUpdate()
{
    FaTestConnect->setEnabled(CanConnect());
    return true;
}

// Picks the change signal by the control's real type. For a combo, currentTextChanged covers both
// typing and choosing from the list. A control of another type is silently not watched, so a new
// kind of input needs its own branch.
void TBaseConnectFrame::WatchChanges(QWidget* control)
{
    auto changed = [this] { Guarded([this] { PropertiesChange(); }); };
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        connect(combo, &QComboBox::currentTextChanged, this, changed);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        connect(edit, &QLineEdit::textChanged, this, changed);
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        connect(spin, &QSpinBox::valueChanged, this, changed);
    }
}

// ---- ODBC --------------------------------------------------------------------------------

TODBCConnectFrame::TODBCConnectFrame(QWidget* parent) : TBaseConnectFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* gbDSN = new QGroupBox(T("sOdbcDsnGroup", " ODBC Data Source Name (DSN) ").trimmed(), this);
    auto* grid = new QGridLayout(gbDSN);
    FrbUserDSN = new QRadioButton(T("sOdbcUserDsn", "System/User DSN"), gbDSN);
    FrbFileDSN = new QRadioButton(T("sOdbcFileDsn", "File DSN"), gbDSN);
    FrbUserDSN->setChecked(true);
    FcbUserODBCDSN = new TDropDownCombo(gbDSN);
    FcbFileODBCDSN = new TDropDownCombo(gbDSN);
    // The file combo takes a typed path. The one for system and user names stays fixed, so only a
    // listed source can be chosen there.
    FcbFileODBCDSN->setEditable(true);
    FbuBrowseFileODBCDSN = new QPushButton(T("sBrowse", "Browse"), gbDSN);
    grid->addWidget(FrbUserDSN, 0, 0);
    grid->addWidget(FcbUserODBCDSN, 0, 1, 1, 2);
    grid->addWidget(FrbFileDSN, 1, 0);
    grid->addWidget(FcbFileODBCDSN, 1, 1);
    grid->addWidget(FbuBrowseFileODBCDSN, 1, 2);
    grid->setColumnStretch(1, 1);

    FaCreateDataSource = AddFrameAction(new QAction(T("sCreateOdbcDsn", "Create New ODBC Data Source"), this));
    FaManageDataSources = AddFrameAction(new QAction(T("sStartOdbcAdmin", "Start ODBC Data Source Administrator"), this));
    FaTestConnection = AddFrameAction(new QAction(T("sTestConnect", "Test Connection"), this));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ActionButton(gbDSN, FaCreateDataSource));
    buttons->addWidget(ActionButton(gbDSN, FaManageDataSources));
    buttons->addStretch();
    FbuTestConnection = ActionButton(gbDSN, FaTestConnection);
    buttons->addWidget(FbuTestConnection);
    grid->addLayout(buttons, 2, 0, 1, 3);
    layout->addWidget(gbDSN);

    auto* gbAuth = new QGroupBox(T("sAuthenticationGroup", " Authentication ").trimmed(), this);
    auto* auth = new QGridLayout(gbAuth);
    FcbUseSpecificAuth = new QCheckBox(T("sUseSpecificAuth", "Use a specific user name and password"), gbAuth);
    FlaLogin = new QLabel(T("sUserName", "User name"), gbAuth);
    FlaPassword = new QLabel(T("sPassword", "Password"), gbAuth);
    FedLogin = new QLineEdit(gbAuth);
    FedPassword = new QLineEdit(gbAuth);
    FedPassword->setEchoMode(QLineEdit::Password);
    auth->addWidget(FcbUseSpecificAuth, 0, 0, 1, 2);
    auth->addWidget(FlaLogin, 1, 0);
    auth->addWidget(FedLogin, 1, 1);
    auth->addWidget(FlaPassword, 2, 0);
    auth->addWidget(FedPassword, 2, 1);
    layout->addWidget(gbAuth);

    auto* gbOptions = new QGroupBox(T("sConnectionOptionsGroup", " Connection Options ").trimmed(), this);
    auto* options = new QHBoxLayout(gbOptions);
    options->addWidget(new QLabel(T("sConnectionTimeout", "Connection timeout (sec.)"), gbOptions));
    FedConnectionTimeout = NewSpin(gbOptions, 600, 30);
    options->addWidget(FedConnectionTimeout);
    options->addStretch();
    layout->addWidget(gbOptions);
    layout->addStretch();

    // Watching one radio button is enough: the two exclude each other, so a switch in either
    // direction toggles this one exactly once.
    connect(FrbUserDSN, &QRadioButton::toggled, this, [this] { Guarded([this] { UpdateChoice(); Changed(); }); });
    connect(FcbUseSpecificAuth, &QCheckBox::toggled, this, [this] { Guarded([this] { UpdateAuth(); Changed(); }); });
    connect(FbuBrowseFileODBCDSN, &QPushButton::clicked, this, [this] { Guarded([this] { BrowseFileDSN(); }); });
    connect(FaTestConnection, &QAction::triggered, this, [this] { Guarded([this] { aTestConnectExecute(); }); });
    connect(FaCreateDataSource, &QAction::triggered, this, [this] {
        Guarded([this] {
            std::string name;
            if (!TfmOdbcDataSource::Execute(this, name))
                return;
            // The list is refilled before the name is selected, since the fixed combo can only
            // select an entry it already holds. SetFileDSN(false) then makes that combo the active
            // one.
            FillDataSources(true);
            SetFileDSN(false);
            FcbUserODBCDSN->SetText(name);
            Changed();
        });
    });
    connect(FaManageDataSources, &QAction::triggered, this, [this] {
        Guarded([this] {
            TfmOdbcDataSources::Execute(window());
            FillDataSources(true);
            Changed();
        });
    });
    // The casts give the braced list a single element type, which the range-for needs to deduce
    // it.
    for (QWidget* w : {static_cast<QWidget*>(FcbUserODBCDSN), static_cast<QWidget*>(FcbFileODBCDSN),
                       static_cast<QWidget*>(FedLogin), static_cast<QWidget*>(FedPassword),
                       static_cast<QWidget*>(FedConnectionTimeout)})
        WatchChanges(w);
    // Rereads the sources on each opening, so one added outside the program shows up without
    // reopening the frame.
    FcbUserODBCDSN->OnDropDown = [this] {
        FillDataSources(true);
        return true;
    };
    // Passing false keeps a failing ODBC lookup from stopping construction. The three calls after
    // it set the starting states directly, because no toggle has fired yet.
    FillDataSources(false);
    UpdateChoice();
    UpdateAuth();
    UpdateActions();
}

// Rereads the ODBC sources into the fixed combo, keeping the current choice if it still exists. If
// the lookup fails, the old entries stay; raise decides whether the caller hears about it.
void TODBCConnectFrame::FillDataSources(bool raise)
{
    TStringList names;
    try {
        GetOdbcDataSourceNames(names);
    } catch (const std::exception&) {
        if (raise)
            throw;
        return;
    }
    // Index 0 is a prompt, not a source. GetDBName treats index 0 and below as no choice, so this
    // entry must stay first.
    std::vector<std::string> items{GetNamedString("sSelectDatabase", "(Select the database)")};
    for (int i = 0; i < names.Count(); ++i)
        items.push_back(names[i]);
    FcbUserODBCDSN->SetItems(items);
    if (FcbUserODBCDSN->currentIndex() < 0)
        FcbUserODBCDSN->setCurrentIndex(0);
}

void TODBCConnectFrame::UpdateChoice()
{
    const bool file = FrbFileDSN->isChecked();
    FcbUserODBCDSN->setEnabled(!file);
    FcbFileODBCDSN->setEnabled(file);
    FbuBrowseFileODBCDSN->setEnabled(file);
}

// Disabling leaves the typed text in place, so ticking the box again brings it back.
// AssignToDatabase therefore has to drop the values itself.
void TODBCConnectFrame::UpdateAuth()
{
    const bool on = FcbUseSpecificAuth->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(FlaLogin), static_cast<QWidget*>(FedLogin),
                       static_cast<QWidget*>(FlaPassword), static_cast<QWidget*>(FedPassword)})
        w->setEnabled(on);
}

bool TODBCConnectFrame::GetFileDSN() const { return FrbFileDSN->isChecked(); }

// Checks the wanted button instead of unchecking the other, because Qt won't let the checked
// button of an exclusive group be unchecked directly. UpdateChoice is called explicitly since
// toggled doesn't fire when the choice is already the same.
void TODBCConnectFrame::SetFileDSN(bool value)
{
    (value ? FrbFileDSN : FrbUserDSN)->setChecked(true);
    UpdateChoice();
}

std::string TODBCConnectFrame::GetLogin() const { return FedLogin->text().toStdString(); }
void TODBCConnectFrame::SetLogin(const std::string& value) { FedLogin->setText(Q(value)); }
std::string TODBCConnectFrame::GetPassword() const { return FedPassword->text().toStdString(); }
void TODBCConnectFrame::SetPassword(const std::string& value) { FedPassword->setText(Q(value)); }
int TODBCConnectFrame::GetConnectionTimeout() const { return FedConnectionTimeout->value(); }
void TODBCConnectFrame::SetConnectionTimeout(int value) { FedConnectionTimeout->setValue(value); }
bool TODBCConnectFrame::GetSpecAuth() const { return FcbUseSpecificAuth->isChecked(); }

void TODBCConnectFrame::SetSpecAuth(bool value)
{
    FcbUseSpecificAuth->setChecked(value);
    UpdateAuth();
}

// Reads from whichever combo the radio buttons make active. For named sources, index 0 is the
// prompt and -1 an empty list; both yield an empty name, which keeps CanConnect false.
std::string TODBCConnectFrame::GetDBName() const
{
    if (GetFileDSN())
        return FcbFileODBCDSN->currentText().trimmed().toStdString();
    if (FcbUserODBCDSN->currentIndex() <= 0)
        return {};
    return FcbUserODBCDSN->currentText().trimmed().toStdString();
}

// Writes to the active combo only, so SetFileDSN must come before this call. A path is accepted as
// it is, while a named source must be in the list.
void TODBCConnectFrame::SetDBName(const std::string& value)
{
    if (GetFileDSN()) {
        FcbFileODBCDSN->SetText(value);
        return;
    }
    const int index = FcbUserODBCDSN->findText(Q(value));
    // For a source that no longer exists findText returns -1, which max turns into 0, the prompt.
    FcbUserODBCDSN->setCurrentIndex(std::max(index, 0));
}

std::unique_ptr<TCoreDatabase> TODBCConnectFrame::CreateDatabase() const { return std::make_unique<TODBCDatabase>(); }

// Adds the source name, its kind and the timeout to what the base assigned. An object that is not
// a TODBCDatabase gets only the base values.
void TODBCConnectFrame::AssignToDatabase(TCoreDatabase& database) const
{
    TBaseConnectFrame::AssignToDatabase(database);
    auto* odbc = dynamic_cast<TODBCDatabase*>(&database);
    if (!odbc)
        return;
    // The base has copied the login fields even if they are disabled, so leftover text must be
    // cleared when specific authentication is off.
    if (!GetSpecAuth()) {
        odbc->Login.clear();
        odbc->Password.clear();
    }
    odbc->SetName(GetDBName());
    odbc->UseFileDSN = GetFileDSN();
    odbc->ConnectionTimeout = GetConnectionTimeout();
}

// This answer steers the base: it decides what is loaded, what is saved and what CanConnect
// insists on. A setting added to the frame is ignored there until it is listed here.
bool TODBCConnectFrame::HasSetting(TConnectSetting setting) const
{
    return setting == csDBName || setting == csLogin || setting == csPassword || setting == csConnectionTimeout ||
           setting == csSpecAuth;
}

void TODBCConnectFrame::LoadFromRegistry(const std::string& key)
{
    // The file/system choice first, so the stored name lands in the combo it belongs to.
    TRegistry reg(HKEY_CURRENT_USER);
    FcbFileODBCDSN->SetItems(ReadRegistryList(reg, key + "\\FileDSNList"));
    int fileDsn = 0;
    // If no choice was stored, the radio buttons stay as they are, and the base then puts the name
    // into the combo that is active.
    if (reg.OpenKeyReadOnly(key) && ReadNumber(reg, "FileDSN", fileDsn))
        SetFileDSN(fileDsn != 0);
    TBaseConnectFrame::LoadFromRegistry(key);
}

void TODBCConnectFrame::SaveToRegistry(const std::string& key)
{
    TBaseConnectFrame::SaveToRegistry(key);
    TRegistry reg(HKEY_CURRENT_USER);
    // The list of files is touched only in file mode; otherwise the name of a system or user
    // source would end up among the paths.
    if (GetFileDSN()) {
        std::vector<std::string> items = FcbFileODBCDSN->Items();
        WriteRecentList(reg, key + "\\FileDSNList", items, GetDBName());
        FcbFileODBCDSN->SetItems(items);
    }
    if (reg.OpenKey(key, true))
        reg.WriteBool("FileDSN", GetFileDSN());
}

// Opens the file dialog where the current path points or, if the box is empty, in the ODBC folder.
// Cancelling returns an empty string and changes nothing.
void TODBCConnectFrame::BrowseFileDSN()
{
    QString start = FcbFileODBCDSN->currentText();
    if (start.isEmpty()) {
        const std::string folder = GetODBCDataSourcesFolder();
        std::error_code ec;
        // The overload with an error code returns false instead of throwing, so a missing or
        // unreadable folder merely leaves the dialog with no starting place.
        if (std::filesystem::is_directory(folder, ec))
            start = Q(folder);
    }
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), start,
        DialogFilter(GetNamedString("sOdbcFileDsnFilter", "ODBC File Data Sources|*.dsn|All Files (*.*)|*.*")));
    if (!file.isEmpty()) {
        FcbFileODBCDSN->setEditText(file);
        Changed();
    }
}

bool TODBCConnectFrame::alFrameUpdate()
{
    TBaseConnectFrame::alFrameUpdate();
    // This frame's own test action is separate from the base one, so it has to be enabled here as
    // well.
    FaTestConnection->setEnabled(CanConnect());
    return true;
}

// ---- OLE DB ------------------------------------------------------------------------------

TOleDBConnectFrame::TOleDBConnectFrame(QWidget* parent) : TBaseConnectFrame(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* gbSource = new QGroupBox(T("sSourceDatabaseGroup", " Source Database ").trimmed(), this);
    auto* grid = new QGridLayout(gbSource);
    grid->addWidget(new QLabel(T("sConnectionString", "Connection string"), gbSource), 0, 0, 1, 4);
    FcbSourceOLEDB = new TDropDownCombo(gbSource);
    FcbSourceOLEDB->setEditable(true);
    grid->addWidget(FcbSourceOLEDB, 1, 0, 1, 4);
    FaCreateConnection = AddFrameAction(new QAction(T("sCreateOleDbConnection", "Create new OLE DB Connection"), this));
    FaEditConnection = AddFrameAction(new QAction(T("sEditOleDbConnection", "Edit OLE DB connection string"), this));
    FaTestConnection = AddFrameAction(new QAction(T("sTestConnect", "Test Connection"), this));
    grid->addWidget(ActionButton(gbSource, FaCreateConnection), 2, 0);
    auto* edit = ActionButton(gbSource, FaEditConnection);
    // Only the button's caption changes; the action keeps its own text, and ActionButton doesn't
    // copy it again.
    edit->setText(T("sEditOleDbConnectionButton", "Edit OLE DB Connection"));
    grid->addWidget(edit, 2, 1);
    grid->setColumnStretch(2, 1);
    grid->addWidget(ActionButton(gbSource, FaTestConnection), 2, 3);
    layout->addWidget(gbSource);

    auto* gbOptions = new QGroupBox(T("sConnectionOptionsGroup", " Connection Options ").trimmed(), this);
    auto* options = new QGridLayout(gbOptions);
    options->addWidget(new QLabel(T("sConnectionTimeout", "Connection timeout (sec.)"), gbOptions), 0, 0);
    FedConnectionTimeout = NewSpin(gbOptions, 600, 30);
    options->addWidget(FedConnectionTimeout, 0, 1);
    options->addWidget(new QLabel(T("sCommandTimeout", "Command timeout (sec.)"), gbOptions), 1, 0);
    FedCommandTimeout = NewSpin(gbOptions, 600, 15);
    options->addWidget(FedCommandTimeout, 1, 1);
    options->setColumnStretch(2, 1);
    layout->addWidget(gbOptions);
    layout->addStretch();

    connect(FaCreateConnection, &QAction::triggered, this, [this] { Guarded([this] { EditConnectionString(true); }); });
    connect(FaEditConnection, &QAction::triggered, this, [this] { Guarded([this] { EditConnectionString(false); }); });
    connect(FaTestConnection, &QAction::triggered, this, [this] { Guarded([this] { aTestConnectExecute(); }); });
    for (QWidget* w : {static_cast<QWidget*>(FcbSourceOLEDB), static_cast<QWidget*>(FedConnectionTimeout),
                       static_cast<QWidget*>(FedCommandTimeout)})
        WatchChanges(w);
    connect(FcbSourceOLEDB->lineEdit(), &QLineEdit::editingFinished, this, [this] { MaskShownPasswords(); });
    // With no recent strings there is nothing to drop down, so the dialog for a new connection
    // opens instead, and returning false suppresses the empty popup.
    FcbSourceOLEDB->OnDropDown = [this] {
        if (FcbSourceOLEDB->count() > 0)
            return true;
        EditConnectionString(true);
        return false;
    };
    UpdateActions();
}

// Starts the dialog with an empty string for a new connection, or with the full unmasked one for
// editing. Cancelling or coming back with an empty string leaves the current connection untouched.
void TOleDBConnectFrame::EditConnectionString(bool create)
{
    std::string text = create ? std::string() : GetDBName();
    if (TfmOleDbConnection::Execute(this, text) && !text.empty()) {
        SetDBName(text);
        Changed();
    }
}

int TOleDBConnectFrame::GetConnectionTimeout() const { return FedConnectionTimeout->value(); }
void TOleDBConnectFrame::SetConnectionTimeout(int value) { FedConnectionTimeout->setValue(value); }
int TOleDBConnectFrame::GetCommandTimeout() const { return FedCommandTimeout->value(); }
void TOleDBConnectFrame::SetCommandTimeout(int value) { FedCommandTimeout->setValue(value); }
// Returns the full string with its passwords, not the masked text on screen. Use StoredDBName for
// anything that is written to disk.
std::string TOleDBConnectFrame::GetDBName() const { return Q(ConnectionString()).trimmed().toStdString(); }

void TOleDBConnectFrame::SetDBName(const std::string& value)
{
    // Set before the box, because changing the text fires signals, and a handler reading the name
    // then must unmask against the new string, not the previous one.
    FConnectionString = value;
    FcbSourceOLEDB->SetText(MaskConnectionStringPasswords(value));
}

// Rebuilds the full string from what the box shows now, using FConnectionString for the passwords
// hidden behind the mask. Edits to other parts therefore count at once, before the user leaves the
// box.
std::string TOleDBConnectFrame::ConnectionString() const
{
    return UnmaskConnectionStringPasswords(FcbSourceOLEDB->currentText().toStdString(), FConnectionString);
}

// A password typed into the box is masked once the user leaves it.
void TOleDBConnectFrame::MaskShownPasswords()
{
    // Taken before FConnectionString is replaced, since unmasking needs the old string to fill in
    // passwords that are still masked.
    const std::string full = ConnectionString();
    FConnectionString = full;
    const std::string shown = MaskConnectionStringPasswords(full);
    // Writing only on a real difference avoids a needless change signal when the user leaves the
    // box without having typed a password.
    if (shown != FcbSourceOLEDB->currentText().toStdString())
        FcbSourceOLEDB->SetText(shown);
}
// Passwords are taken out for storage, so a string loaded in a later session comes back without
// them.
std::string TOleDBConnectFrame::StoredDBName() const { return RemoveConnectionStringPasswords(GetDBName()); }

std::unique_ptr<TCoreDatabase> TOleDBConnectFrame::CreateDatabase() const { return std::make_unique<TOleDbDatabase>(); }

void TOleDBConnectFrame::AssignToDatabase(TCoreDatabase& database) const
{
    TBaseConnectFrame::AssignToDatabase(database);
    auto* oledb = dynamic_cast<TOleDbDatabase*>(&database);
    if (!oledb)
        return;
    // The database gets the unmasked string; the text in the box would carry the mask in place of
    // the password.
    oledb->SetName(ConnectionString());
    oledb->ConnectionTimeout = GetConnectionTimeout();
    oledb->CommandTimeout = GetCommandTimeout();
}

bool TOleDBConnectFrame::HasSetting(TConnectSetting setting) const
{
    return setting == csDBName || setting == csCommandTimeout || setting == csConnectionTimeout;
}

void TOleDBConnectFrame::LoadFromRegistry(const std::string& key)
{
    TBaseConnectFrame::LoadFromRegistry(key);
    TRegistry reg(HKEY_CURRENT_USER);
    // Can follow the base load because SetItems keeps the edit text, so the string just loaded
    // stays in the box.
    FcbSourceOLEDB->SetItems(ReadRegistryList(reg, key + "\\ConnectionList"));
}

void TOleDBConnectFrame::SaveToRegistry(const std::string& key)
{
    TBaseConnectFrame::SaveToRegistry(key);
    TRegistry reg(HKEY_CURRENT_USER);
    std::vector<std::string> items = FcbSourceOLEDB->Items();
    // The recent list gets the version without passwords, just like the DBName value. SetItems
    // afterwards updates the list but leaves the text in the box as it is.
    WriteRecentList(reg, key + "\\ConnectionList", items, StoredDBName());
    FcbSourceOLEDB->SetItems(items);
}

bool TOleDBConnectFrame::alFrameUpdate()
{
    TBaseConnectFrame::alFrameUpdate();
    FaTestConnection->setEnabled(CanConnect());
    // Editing needs a string to start from. Creating one doesn't, so that action is not restricted
    // here.
    FaEditConnection->setEnabled(CanConnect());
    return true;
}

// ---- Access ------------------------------------------------------------------------------

TAccessConnectFrame::TAccessConnectFrame(QWidget* parent) : TBaseConnectFrame(parent)
{
    auto* grid = new QGridLayout(this);
    auto* laDatabase = new QLabel(T("sAccessDatabase", "&Database"), this);
    FcbAccessDB = new TDropDownCombo(this);
    FcbAccessDB->setEditable(true);
    FbuBrowse = new QToolButton(this);
    FbuBrowse->setText("...");
    // The buddy makes the label's & shortcut work: pressing it moves the focus to the combo. The
    // two labels below do the same for their edits.
    laDatabase->setBuddy(FcbAccessDB);
    auto* laLogin = new QLabel(T("sAccessUserName", "&User name"), this);
    FedAccessDBLogin = new QLineEdit(this);
    laLogin->setBuddy(FedAccessDBLogin);
    auto* laPassword = new QLabel(T("sAccessPassword", "Pa&ssword"), this);
    FedAccessDBPassword = new QLineEdit(this);
    FedAccessDBPassword->setEchoMode(QLineEdit::Password);
    laPassword->setBuddy(FedAccessDBPassword);
    FbuTestConnection = new QPushButton(aTestConnect()->text(), this);
    connect(FbuTestConnection, &QPushButton::clicked, aTestConnect(), &QAction::trigger);
    grid->addWidget(laDatabase, 0, 0);
    grid->addWidget(FcbAccessDB, 0, 1);
    grid->addWidget(FbuBrowse, 0, 2);
    grid->addWidget(laLogin, 1, 0);
    grid->addWidget(FedAccessDBLogin, 1, 1, 1, 2);
    grid->addWidget(laPassword, 2, 0);
    grid->addWidget(FedAccessDBPassword, 2, 1, 1, 2);
    grid->addWidget(FbuTestConnection, 3, 1, 1, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    // The empty row below the controls takes up the spare height, keeping them together at the
    // top.
    grid->setRowStretch(4, 1);

    connect(FbuBrowse, &QToolButton::clicked, this, [this] { Guarded([this] { Browse(); }); });
    for (QWidget* w : {static_cast<QWidget*>(FcbAccessDB), static_cast<QWidget*>(FedAccessDBLogin),
                       static_cast<QWidget*>(FedAccessDBPassword)})
        WatchChanges(w);
    FbuTestConnection->setEnabled(!GetDBName().empty());
    UpdateActions();
}

void TAccessConnectFrame::Changed()
{
    TBaseConnectFrame::Changed();
    FbuTestConnection->setEnabled(!GetDBName().empty());
}

// Starts from the path in the box and replaces it only if a file was picked; cancelling returns an
// empty string. The combo is watched, so setting its text signals the change.
void TAccessConnectFrame::Browse()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), FcbAccessDB->currentText(),
        DialogFilter(GetNamedString("sAccessFilter",
                                    "Microsoft Access Databases (*.mdb,*.accdb)|*.mdb;*.accdb|Microsoft Access "
                                    "Databases (*.mdb)|*.mdb|Microsoft Access 2007 Databases (*.accdb)|*.accdb|All "
                                    "Files (*.*)|*.*")));
    if (!file.isEmpty())
        FcbAccessDB->setEditText(file);
}

std::string TAccessConnectFrame::GetLogin() const { return FedAccessDBLogin->text().toStdString(); }
void TAccessConnectFrame::SetLogin(const std::string& value) { FedAccessDBLogin->setText(Q(value)); }
std::string TAccessConnectFrame::GetPassword() const { return FedAccessDBPassword->text().toStdString(); }
void TAccessConnectFrame::SetPassword(const std::string& value) { FedAccessDBPassword->setText(Q(value)); }
std::string TAccessConnectFrame::GetDBName() const { return FcbAccessDB->currentText().toStdString(); }
void TAccessConnectFrame::SetDBName(const std::string& value) { FcbAccessDB->SetText(value); }

std::unique_ptr<TCoreDatabase> TAccessConnectFrame::CreateDatabase() const { return std::make_unique<TAccessDatabase>(); }

// The name is the database file's path. Login and password come from the base, and this frame has
// no timeouts to pass on.
void TAccessConnectFrame::AssignToDatabase(TCoreDatabase& database) const
{
    TBaseConnectFrame::AssignToDatabase(database);
    if (auto* access = dynamic_cast<TAccessDatabase*>(&database))
        access->SetName(GetDBName());
}

bool TAccessConnectFrame::HasSetting(TConnectSetting setting) const
{
    return setting == csDBName || setting == csLogin || setting == csPassword;
}

void TAccessConnectFrame::LoadFromRegistry(const std::string& key)
{
    TBaseConnectFrame::LoadFromRegistry(key);
    TRegistry reg(HKEY_CURRENT_USER);
    // Comes after the base has put the stored path in the box; SetItems refills the list without
    // disturbing it.
    FcbAccessDB->SetItems(ReadRegistryList(reg, key + "\\RecentFiles"));
}

void TAccessConnectFrame::SaveToRegistry(const std::string& key)
{
    TBaseConnectFrame::SaveToRegistry(key);
    TRegistry reg(HKEY_CURRENT_USER);
    std::vector<std::string> items = FcbAccessDB->Items();
    // The list compares without regard to case, which suits Windows paths: opening C:\Data\a.mdb
    // after c:\data\A.mdb moves one entry to the front instead of adding a second.
    WriteRecentList(reg, key + "\\RecentFiles", items, GetDBName());
    FcbAccessDB->SetItems(items);
}

} // namespace orvex
