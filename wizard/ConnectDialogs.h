#pragma once
// The dialogs the connection frames open: a new ODBC data source (a driver, its name and
// attributes), a manager of the user's data sources, and an editor of OLE DB connection strings
// for the providers served here.
#include "framework/ui/BaseForms.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;

namespace orvex {

class TfmOdbcDataSource : public TfmBaseDialog {
    Q_OBJECT
public:
    explicit TfmOdbcDataSource(QWidget* parent = nullptr);

    QComboBox* cbDriver() const { return FcbDriver; }
    QLineEdit* edName() const { return FedName; }
    QTableWidget* grAttributes() const { return FgrAttributes; }
    // Sets an attribute row (added when the key is new).
    void SetAttribute(const std::string& key, const std::string& value);
    // The rows with a key, "DSN" first.
    std::vector<std::pair<std::string, std::string>> Attributes() const;

    // Creates the data source; true with its name when it was created.
    static bool Execute(QWidget* parent, std::string& name);

protected:
    bool alDialogUpdate() override;
    void aOKExecute() override;

private:
    QComboBox* FcbDriver;
    QLineEdit* FedName;
    QTableWidget* FgrAttributes;
};

class TfmOdbcDataSources : public TfmBaseDialog {
    Q_OBJECT
public:
    explicit TfmOdbcDataSources(QWidget* parent = nullptr);

    QListWidget* lbDataSources() const { return FlbDataSources; }
    QAction* aAdd() const { return FaAdd; }
    QAction* aRemove() const { return FaRemove; }
    void Refresh();
    // Removes the selected data source after the confirmation.
    void RemoveSelected();

    static void Execute(QWidget* parent);

protected:
    bool alDialogUpdate() override;

private:
    QListWidget* FlbDataSources;
    QAction *FaAdd, *FaRemove;
};

class TfmOleDbConnection : public TfmBaseDialog {
    Q_OBJECT
public:
    explicit TfmOleDbConnection(QWidget* parent = nullptr);

    QComboBox* cbProvider() const { return FcbProvider; }
    QTableWidget* grAttributes() const { return FgrAttributes; }
    QLineEdit* edPassword() const { return FedPassword; }
    QAction* aTest() const { return FaTest; }

    void SetConnectionString(const std::string& text);
    std::string ConnectionString() const;
    void SetAttribute(const std::string& key, const std::string& value);
    void TestConnection();

    // True with the edited string when OK was chosen.
    static bool Execute(QWidget* parent, std::string& connectionString);

protected:
    bool alDialogUpdate() override;

private:
    void ProviderChanged();
    QComboBox* FcbProvider;
    QTableWidget* FgrAttributes;
    QLabel* FlaPassword;
    QLineEdit* FedPassword;
    QAction* FaTest;
    std::string FPasswordKey = "Password";
    // Values shown with their passwords masked (a second password key, a nested connection
    // string), by key in lower case: what the shown "***" stands for.
    std::map<std::string, std::string> FMaskedValues;
};

} // namespace orvex
