/*
 * Builds three modal dialogs on the same base and the helpers for their key/value tables. Two
 * dialogs edit attributes in a table that keeps a spare row at its end, and they read it back as
 * pairs when a data source is created or a connection string is built. The list dialog opens the
 * creation dialog and reloads after a change. In the connection string editor, loading splits the
 * text into provider, password field and rows, with further passwords masked. Building the string
 * reverses this using the values remembered at loading, so both directions must agree on keys and
 * masks.
 */
#include "wizard/ConnectDialogs.h"

#include "framework/ui/UiText.h"
#include "wizard/ConnectFrames.h"

#include "framework/NamedStrings.h"
#include "framework/ui/MsgDialogs.h"
#include "framework/ui/UiGuard.h"
#include "metadata/PasswordCoding.h"
#include "metadata/odbc/OdbcAdmin.h"
#include "metadata/oledb/OleDbMeta.h"
#include "platform/ado/AdoConnectionString.h"
#include "platform/odbc/Odbc.h"
#include "platform/odbc/OdbcInstaller.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orvex {

namespace {

// Starts with one empty row, which SetTableAttribute relies on to place a new key. The table
// belongs to the given parent.
QTableWidget* NewAttributeTable(QWidget* parent)
{
    auto* table = new QTableWidget(0, 2, parent);
    table->setHorizontalHeaderLabels({T("sAttributeName", "Attribute"), T("sAttributeValue", "Value")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->resizeSection(0, 160);
    table->verticalHeader()->hide();
    // A blank row at the end takes a new attribute.
    QObject::connect(table, &QTableWidget::itemChanged, table, [table](QTableWidgetItem* item) {
        // Only text in the last row adds a row. With one row, filling either cell of row 0 meets 0
        // == 1 - 1 and adds row 1; later edits of row 0 no longer match, so a single spare row
        // remains.
        if (item->row() == table->rowCount() - 1 && !item->text().isEmpty())
            table->insertRow(table->rowCount());
    });
    table->insertRow(0);
    return table;
}

QString CellText(const QTableWidget* table, int row, int column)
{
    // A freshly inserted row has no items until its cells are filled, so a null item counts as
    // empty text.
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// Sets key's value, in its row when the table has one (letter case ignored), else in the blank row.
void SetTableAttribute(QTableWidget* table, const std::string& key, const std::string& value)
{
    int row = 0;
    for (; row < table->rowCount(); ++row)
        if (CellText(table, row, 0).compare(Q(key), Qt::CaseInsensitive) == 0)
            break;
    // No row has the key, so the loop ran off the end; step back to the last row, the spare one.
    // The table must have at least one row here.
    if (row == table->rowCount())
        row = table->rowCount() - 1;
    // Each setItem fires the table's itemChanged handler, and the first non-empty cell written to
    // the spare row adds the next one. With an empty value it is the key that does so, so a new
    // key with an empty value still leaves a spare row below it. setItem also takes ownership and
    // deletes the item it replaces.
    table->setItem(row, 1, new QTableWidgetItem(Q(value)));
    table->setItem(row, 0, new QTableWidgetItem(Q(key)));
}

// Reads the rows from top to bottom. Keys are trimmed but values are kept exactly as typed, and a
// row without a key, such as the spare one, is left out.
std::vector<std::pair<std::string, std::string>> TableAttributes(const QTableWidget* table)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (int row = 0; row < table->rowCount(); ++row) {
        const std::string key = CellText(table, row, 0).trimmed().toStdString();
        if (!key.empty())
            out.emplace_back(key, CellText(table, row, 1).toStdString());
    }
    return out;
}

} // namespace

// ---- new ODBC data source ------------------------------------------------------------------

TfmOdbcDataSource::TfmOdbcDataSource(QWidget* parent) : TfmBaseDialog(parent)
{
    setWindowTitle(T("sCreateOdbcDsnTitle", "Create New ODBC Data Source"));
    auto* form = new QFormLayout(paDialog());
    FcbDriver = new QComboBox(paDialog());
    for (const auto& name : GetOdbcDriverNames())
        FcbDriver->addItem(Q(name));
    FedName = new QLineEdit(paDialog());
    FgrAttributes = NewAttributeTable(paDialog());
    form->addRow(T("sOdbcDriver", "Driver"), FcbDriver);
    form->addRow(T("sOdbcDsnName", "Data source name"), FedName);
    form->addRow(T("sOdbcAttributes", "Attributes"), FgrAttributes);
    // These rows are mere suggestions: Attributes drops them while their values are empty.
    SetAttribute("Description", "");
    SetAttribute("Database", "");
    resize(480, 340);
}

void TfmOdbcDataSource::SetAttribute(const std::string& key, const std::string& value)
{
    SetTableAttribute(FgrAttributes, key, value);
}

std::vector<std::pair<std::string, std::string>> TfmOdbcDataSource::Attributes() const
{
    // The name field alone decides the DSN entry, so a row keyed "DSN" in any letter case is
    // skipped below. With the name Sales, a filled Database row and an empty Description row, the
    // result is DSN and Database.
    std::vector<std::pair<std::string, std::string>> out{{"DSN", FedName->text().trimmed().toStdString()}};
    for (auto& [key, value] : TableAttributes(FgrAttributes))
        if (QString::compare(Q(key), "DSN", Qt::CaseInsensitive) != 0 && !value.empty())
            out.emplace_back(key, value);
    return out;
}

bool TfmOdbcDataSource::alDialogUpdate()
{
    // currentIndex is -1 when no driver is listed, which keeps OK disabled. The name is trimmed
    // here just as in Attributes and Execute, so the text checked is the text used.
    aOK()->setEnabled(FcbDriver->currentIndex() >= 0 &&
                      odbc::IsValidDataSourceName(FedName->text().trimmed().toStdString()));
    return true;
}

void TfmOdbcDataSource::aOKExecute()
{
    CreateOdbcDataSource(FcbDriver->currentText().toStdString(), Attributes());
}

bool TfmOdbcDataSource::Execute(QWidget* parent, std::string& name)
{
    TfmOdbcDataSource dialog(parent);
    dialog.UpdateActions();
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    // The caller's name is written only after acceptance; on cancel it keeps its old value.
    name = dialog.FedName->text().trimmed().toStdString();
    return true;
}

// ---- the user's data sources ---------------------------------------------------------------

TfmOdbcDataSources::TfmOdbcDataSources(QWidget* parent) : TfmBaseDialog(parent)
{
    setWindowTitle(T("sOdbcDataSourcesTitle", "ODBC Data Sources"));
    auto* row = new QHBoxLayout(paDialog());
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(T("sOdbcUserDataSources", "User data sources:"), paDialog()));
    FlbDataSources = new QListWidget(paDialog());
    left->addWidget(FlbDataSources);
    row->addLayout(left, 1);
    auto* buttons = new QVBoxLayout;
    FaAdd = new QAction(T("sOdbcAddDsn", "&Add..."), this);
    FaRemove = new QAction(T("sOdbcRemoveDsn", "&Remove"), this);
    for (QAction* action : {FaAdd, FaRemove}) {
        auto* button = new QPushButton(action->text(), paDialog());
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        // The buttons are plain push buttons that don't follow their actions by themselves, so the
        // enabled state set in alDialogUpdate is passed on here.
        connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
        buttons->addWidget(button);
    }
    buttons->addStretch();
    row->addLayout(buttons);
    // Additions and removals take effect at once, so there is nothing to cancel and OK merely
    // closes the dialog.
    bCancel()->hide();
    aOK()->setText(T("sClose", "&Close"));
    connect(FaAdd, &QAction::triggered, this, [this] {
        Guarded([this] {
            std::string name;
            if (TfmOdbcDataSource::Execute(this, name))
                Refresh();
        });
    });
    connect(FaRemove, &QAction::triggered, this, [this] { Guarded([this] { RemoveSelected(); }); });
    connect(FlbDataSources, &QListWidget::currentRowChanged, this, [this] { UpdateActions(); });
    Refresh();
    resize(440, 280);
}

void TfmOdbcDataSources::Refresh()
{
    FlbDataSources->clear();
    for (const auto& ds : odbc::ListDataSources(odbc::DataSourceScope::User)) {
        // Constructing the item with the list as parent also adds it there. The visible text joins
        // name and driver, so the bare name is kept under UserRole for RemoveSelected to use.
        auto* item = new QListWidgetItem(Q(ds.name + "  (" + ds.driver + ")"), FlbDataSources);
        item->setData(Qt::UserRole, Q(ds.name));
    }
    // Clearing the list dropped the selection, so the Remove action has to be brought up to date.
    UpdateActions();
}

void TfmOdbcDataSources::RemoveSelected()
{
    const QListWidgetItem* item = FlbDataSources->currentItem();
    if (!item)
        return;
    // Copied out as a string because Refresh deletes the items.
    const std::string name = item->data(Qt::UserRole).toString().toStdString();
    if (!ConfirmYesNo(FormatNamedString("sOdbcRemoveDsnConfirm", "Remove the data source \"%s\"?", name)))
        return;
    RemoveOdbcDataSource(name);
    Refresh();
}

bool TfmOdbcDataSources::alDialogUpdate()
{
    FaRemove->setEnabled(FlbDataSources->currentItem() != nullptr);
    return true;
}

void TfmOdbcDataSources::Execute(QWidget* parent)
{
    TfmOdbcDataSources dialog(parent);
    ExecModal(dialog);
}

// ---- OLE DB connection string --------------------------------------------------------------

TfmOleDbConnection::TfmOleDbConnection(QWidget* parent) : TfmBaseDialog(parent)
{
    setWindowTitle(T("sOleDbConnectionTitle", "OLE DB Connection String"));
    auto* form = new QFormLayout(paDialog());
    FcbProvider = new QComboBox(paDialog());
    FcbProvider->setEditable(true);
    for (const auto& name : AdoProviderNames())
        FcbProvider->addItem(Q(name));
    FcbProvider->addItem("Microsoft.Jet.OLEDB.4.0");
    FcbProvider->addItem("Microsoft.ACE.OLEDB.12.0");
    // Adding the first entry to an empty combo box selects it; this resets the choice so the
    // dialog opens without a provider.
    FcbProvider->setCurrentIndex(-1);
    FgrAttributes = NewAttributeTable(paDialog());
    FlaPassword = new QLabel(T("sPassword", "Password"), paDialog());
    FedPassword = new QLineEdit(paDialog());
    FedPassword->setEchoMode(QLineEdit::Password);
    FaTest = new QAction(T("sTestConnect", "Test Connection"), this);
    auto* test = new QPushButton(FaTest->text(), paDialog());
    connect(test, &QPushButton::clicked, FaTest, &QAction::trigger);
    connect(FaTest, &QAction::changed, test, [this, test] { test->setEnabled(FaTest->isEnabled()); });
    form->addRow(T("sOleDbProvider", "Provider"), FcbProvider);
    form->addRow(T("sOleDbAttributes", "Attributes"), FgrAttributes);
    form->addRow(FlaPassword, FedPassword);
    auto* testRow = new QHBoxLayout;
    testRow->addStretch();
    testRow->addWidget(test);
    form->addRow(QString(), testRow);
    // Connected after the provider list is filled, so filling it doesn't run ProviderChanged and
    // add attribute rows.
    connect(FcbProvider, &QComboBox::currentTextChanged, this, [this] { Guarded([this] { ProviderChanged(); }); });
    connect(FaTest, &QAction::triggered, this, [this] { Guarded([this] { TestConnection(); }); });
    resize(520, 380);
}

// Offers the usual keys for the chosen provider as empty rows. It runs on every text change, typed
// ones included, and the prefix tests also accept names with a suffix, such as "MSDASQL.1".
void TfmOleDbConnection::ProviderChanged()
{
    const QString provider = FcbProvider->currentText();
    std::vector<const char*> keys;
    if (provider.startsWith("MSDASQL", Qt::CaseInsensitive))
        keys = {"DSN", "UID"};
    else if (IsSqlServerProvider(provider.toStdString()))
        keys = {"Data Source", "Initial Catalog", "User ID"};
    else if (provider.startsWith("Microsoft.Jet", Qt::CaseInsensitive) ||
             provider.startsWith("Microsoft.ACE", Qt::CaseInsensitive))
        keys = {"Data Source", "User ID"};
    // Rows are only added, never removed or overwritten. Going from MSDASQL to Jet keeps DSN and
    // UID and adds Data Source and User ID; those left empty don't reach the connection string.
    const auto present = TableAttributes(FgrAttributes);
    for (const char* key : keys) {
        bool found = false;
        for (const auto& [k, v] : present)
            found = found || QString::compare(Q(k), key, Qt::CaseInsensitive) == 0;
        if (!found)
            SetAttribute(key, "");
    }
    UpdateActions();
}

void TfmOleDbConnection::SetAttribute(const std::string& key, const std::string& value)
{
    SetTableAttribute(FgrAttributes, key, value);
}

void TfmOleDbConnection::SetConnectionString(const std::string& text)
{
    // Dropping all rows removes the spare one too, so it is put back before SetAttribute needs it.
    // The password key and the masked values are reset as well, so nothing from an earlier string
    // carries over.
    FgrAttributes->setRowCount(0);
    FgrAttributes->insertRow(0);
    FedPassword->clear();
    FPasswordKey = "Password";
    FMaskedValues.clear();
    std::string provider;
    for (const auto& [key, value] : ParseOleDbConnectionString(text)) {
        if (QString::compare(Q(key), "Provider", Qt::CaseInsensitive) == 0) {
            // Held back until all rows exist, see the end of this method.
            provider = value;
        } else if (IsConnectionPasswordKey(key) && FedPassword->text().isEmpty()) {
            // The key's own spelling is remembered so that ConnectionString writes the password
            // back under the same key.
            FPasswordKey = key;
            FedPassword->setText(Q(value));
        } else {
            // The password field holds one password. With two password keys valued a and b, a goes
            // to the field and b's row shows "***", while b itself is kept in FMaskedValues. Other
            // values may be connection strings in themselves, so passwords inside them are masked
            // too.
            const std::string shown = IsConnectionPasswordKey(key) ? "***" : MaskConnectionStringPasswords(value);
            if (shown != value)
                FMaskedValues[Q(key).toLower().toStdString()] = value;
            SetAttribute(key, shown);
        }
    }
    // Changing the text runs ProviderChanged, which now sees the loaded rows and adds only the
    // missing keys after them.
    FcbProvider->setEditText(Q(provider));
}

// Puts the provider first, then the filled rows in table order, and the password last. Rows with
// empty values are dropped, and a "Provider" row is ignored in favour of the combo box.
std::string TfmOleDbConnection::ConnectionString() const
{
    std::vector<std::pair<std::string, std::string>> pairs;
    const std::string provider = FcbProvider->currentText().trimmed().toStdString();
    if (!provider.empty())
        pairs.emplace_back("Provider", provider);
    for (auto& [key, value] : TableAttributes(FgrAttributes)) {
        if (value.empty() || QString::compare(Q(key), "Provider", Qt::CaseInsensitive) == 0)
            continue;
        // The lookup uses the lower-case key under which SetConnectionString stored the original.
        // A password row still reading "***" gets its original back, whereas any other text there
        // is taken as a new password.
        const auto masked = FMaskedValues.find(Q(key).toLower().toStdString());
        if (masked == FMaskedValues.end())
            pairs.emplace_back(key, value);
        else if (IsConnectionPasswordKey(key))
            pairs.emplace_back(key, value == "***" ? masked->second : value);
        else
            pairs.emplace_back(key, UnmaskConnectionStringPasswords(value, masked->second));
    }
    if (!FedPassword->text().isEmpty())
        pairs.emplace_back(FPasswordKey, FedPassword->text().toStdString());
    return BuildOleDbConnectionString(pairs);
}

void TfmOleDbConnection::TestConnection()
{
    TOleDbDatabase database;
    // The connection string serves as the database's name. It is built from the current fields
    // with masked values restored, so edits can be tested before OK is chosen.
    database.SetName(ConnectionString());
    TestDatabaseConnection(database);
}

bool TfmOleDbConnection::alDialogUpdate()
{
    const bool ready = !FcbProvider->currentText().trimmed().isEmpty();
    aOK()->setEnabled(ready);
    FaTest->setEnabled(ready);
    return true;
}

bool TfmOleDbConnection::Execute(QWidget* parent, std::string& connectionString)
{
    TfmOleDbConnection dialog(parent);
    dialog.SetConnectionString(connectionString);
    // Needed for an empty string: the provider text then doesn't change, so ProviderChanged hasn't
    // run to update the actions.
    dialog.UpdateActions();
    if (ExecModal(dialog) != QDialog::Accepted)
        return false;
    // The string is rebuilt rather than returned as it came, so accepting without edits can still
    // reorder it and drop empty attributes.
    connectionString = dialog.ConnectionString();
    return true;
}

} // namespace orvex
