#pragma once
// The frames that collect a connection: one base with the settings accessors, Test Connection,
// the change notification and the registry settings (last values and recent-value lists under
// the product key; never a password), and the ODBC, OLE DB and Access source frames.
#include "framework/ui/BaseForms.h"

#include <QComboBox>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace orvex {

class TCoreDatabase;
class TMetaDatabase;
class TRegistry;

enum TConnectSetting : std::uint8_t {
    csHost = 0, csPort, csDBName, csLogin, csPassword, csCommandTimeout, csConnectionTimeout, csSpecAuth, csConnectAs
};

// Recent-value lists in the registry: one string value per item named "A", "B", ... in order.
constexpr int MaxRecentItems = 10;
// The items of the key (empty when it is missing), in the order of their value names.
std::vector<std::string> ReadRegistryList(TRegistry& registry, const std::string& key);
// Moves current to the top (letter case ignored; inserted when missing, the order kept when
// empty), cuts the list to MaxRecentItems and writes the key anew.
void WriteRecentList(TRegistry& registry, const std::string& key, std::vector<std::string>& items,
                     const std::string& current);

// Connects the database object with the hourglass shown and tells the outcome: "Test
// connection succeeded!" or "Connection Failed:" with the driver's message.
void TestDatabaseConnection(TCoreDatabase& database);

// A combo box that tells before its list drops down; the hook may answer false to keep it
// closed.
class TDropDownCombo : public QComboBox {
    Q_OBJECT
public:
    explicit TDropDownCombo(QWidget* parent = nullptr);
    std::function<bool()> OnDropDown;
    std::vector<std::string> Items() const;
    // Replaces the items and keeps the text shown.
    void SetItems(const std::vector<std::string>& items);
    std::string Text() const;
    void SetText(const std::string& text);
    void showPopup() override;
};

class TBaseConnectFrame : public TBaseFrame {
    Q_OBJECT
public:
    explicit TBaseConnectFrame(QWidget* parent = nullptr);

    QAction* aTestConnect() const { return FaTestConnect; }

    virtual void Changed();
    // The list of recent hosts kept in the registry, or none.
    virtual TDropDownCombo* GetHostList() const { return nullptr; }
    virtual std::string GetHost() const { return {}; }
    virtual void SetHost(const std::string&) {}
    virtual std::string GetLogin() const { return {}; }
    virtual void SetLogin(const std::string&) {}
    virtual std::string GetPassword() const { return {}; }
    virtual void SetPassword(const std::string&) {}
    virtual std::string GetPort() const { return {}; }
    virtual void SetPort(const std::string&) {}
    virtual int GetCommandTimeout() const { return 0; }
    virtual int GetConnectionTimeout() const { return 0; }
    // The frame's main text: data source or file, connection string, database file or name.
    virtual std::string GetDBName() const { return {}; }
    virtual bool GetSpecAuth() const { return false; }
    virtual void SetCommandTimeout(int) {}
    virtual void SetConnectionTimeout(int) {}
    virtual void SetDBName(const std::string&) {}
    virtual void SetSpecAuth(bool) {}
    virtual std::string GetConnectAs() const { return {}; }
    virtual void SetConnectAs(const std::string&) {}
    virtual bool CanConnect() const;
    virtual void LoadFromMetaDatabase(TMetaDatabase& database);
    virtual void LoadFromRegistry(const std::string& key);
    virtual void SaveToRegistry(const std::string& key);
    void SetOnChange(std::function<void()> handler) { FOnChange = std::move(handler); }
    // A new, unconnected database object of the frame's kind, owned by the caller.
    virtual std::unique_ptr<TCoreDatabase> CreateDatabase() const = 0;
    virtual std::string GetRegistrySection() const = 0;
    void SaveSettings();
    virtual void AssignToMetaDatabase(TMetaDatabase& database) const;
    virtual void AssignToDatabase(TCoreDatabase& database) const;
    virtual bool ConnectionChanged(const TMetaDatabase& database) const;
    virtual bool HasSetting(TConnectSetting setting) const = 0;

    std::unique_ptr<TCoreDatabase> NewDatabase() const;
    void LoadSettings(const std::string& baseKey);
    const std::string& RegistryKey() const { return FRegistryKey; }
    bool Loading() const { return FLoading; }

    // The database list of the SQL Server frames: the server's databases after the
    // "<Create new database>" item; a failure is shown and leaves that item alone.
    void FillDatabaseNames(TDropDownCombo& items);
    // Asks for a name and creates the database; answers the name, empty after cancel or failure.
    std::string CreateNewDatabase();
    static std::string GetCreateDatabaseItem();

    void aTestConnectExecute();
    void PropertiesChange() { Changed(); }

protected:
    bool alFrameUpdate() override;
    // What "DBName" and the recent lists keep of GetDBName.
    virtual std::string StoredDBName() const;
    // Wires a control's change signal to PropertiesChange.
    void WatchChanges(QWidget* control);

private:
    std::function<void()> FOnChange;
    bool FLoading = false;
    std::string FRegistryKey;
    QAction* FaTestConnect;
};

// Where the ODBC data sources come from; the dialogs replace the platform's own.
class TODBCConnectFrame : public TBaseConnectFrame {
    Q_OBJECT
public:
    explicit TODBCConnectFrame(QWidget* parent = nullptr);

    QRadioButton* rbUserDSN() const { return FrbUserDSN; }
    QRadioButton* rbFileDSN() const { return FrbFileDSN; }
    TDropDownCombo* cbUserODBCDSN() const { return FcbUserODBCDSN; }
    TDropDownCombo* cbFileODBCDSN() const { return FcbFileODBCDSN; }
    QCheckBox* cbUseSpecificAuth() const { return FcbUseSpecificAuth; }
    QLineEdit* edLogin() const { return FedLogin; }
    QLineEdit* edPassword() const { return FedPassword; }
    QSpinBox* edConnectionTimeout() const { return FedConnectionTimeout; }
    QPushButton* buTestConnection() const { return FbuTestConnection; }
    QAction* aTestConnection() const { return FaTestConnection; }
    QAction* aCreateDataSource() const { return FaCreateDataSource; }
    QAction* aManageDataSources() const { return FaManageDataSources; }

    bool GetFileDSN() const;
    void SetFileDSN(bool value);
    // Refills the data source list; a failure propagates when raise is set.
    void FillDataSources(bool raise);

    std::string GetLogin() const override;
    void SetLogin(const std::string& value) override;
    std::string GetPassword() const override;
    void SetPassword(const std::string& value) override;
    int GetConnectionTimeout() const override;
    void SetConnectionTimeout(int value) override;
    std::string GetDBName() const override;
    void SetDBName(const std::string& value) override;
    bool GetSpecAuth() const override;
    void SetSpecAuth(bool value) override;
    bool CanConnect() const override { return !GetDBName().empty(); }
    std::unique_ptr<TCoreDatabase> CreateDatabase() const override;
    std::string GetRegistrySection() const override { return "ODBCConnection"; }
    void AssignToDatabase(TCoreDatabase& database) const override;
    bool HasSetting(TConnectSetting setting) const override;
    void LoadFromRegistry(const std::string& key) override;
    void SaveToRegistry(const std::string& key) override;

    void BrowseFileDSN();

protected:
    bool alFrameUpdate() override;

private:
    void UpdateChoice();
    void UpdateAuth();

    QRadioButton *FrbUserDSN, *FrbFileDSN;
    TDropDownCombo *FcbUserODBCDSN, *FcbFileODBCDSN;
    QPushButton* FbuBrowseFileODBCDSN;
    QCheckBox* FcbUseSpecificAuth;
    QLabel *FlaLogin, *FlaPassword;
    QLineEdit *FedLogin, *FedPassword;
    QSpinBox* FedConnectionTimeout;
    QPushButton* FbuTestConnection;
    QAction *FaTestConnection, *FaCreateDataSource, *FaManageDataSources;
};

class TOleDBConnectFrame : public TBaseConnectFrame {
    Q_OBJECT
public:
    explicit TOleDBConnectFrame(QWidget* parent = nullptr);

    TDropDownCombo* cbSourceOLEDB() const { return FcbSourceOLEDB; }
    QSpinBox* edConnectionTimeout() const { return FedConnectionTimeout; }
    QSpinBox* edCommandTimeout() const { return FedCommandTimeout; }
    QAction* aTestConnection() const { return FaTestConnection; }
    QAction* aCreateConnection() const { return FaCreateConnection; }
    QAction* aEditConnection() const { return FaEditConnection; }

    // Opens the connection-string editor (empty, or with the current string); a result
    // replaces the text.
    void EditConnectionString(bool create);

    int GetConnectionTimeout() const override;
    void SetConnectionTimeout(int value) override;
    int GetCommandTimeout() const override;
    void SetCommandTimeout(int value) override;
    std::string GetDBName() const override;
    void SetDBName(const std::string& value) override;
    bool CanConnect() const override { return !GetDBName().empty(); }
    std::unique_ptr<TCoreDatabase> CreateDatabase() const override;
    std::string GetRegistrySection() const override { return "OleDBConnection"; }
    void AssignToDatabase(TCoreDatabase& database) const override;
    bool HasSetting(TConnectSetting setting) const override;
    void LoadFromRegistry(const std::string& key) override;
    void SaveToRegistry(const std::string& key) override;

protected:
    bool alFrameUpdate() override;
    // The string without its password values.
    std::string StoredDBName() const override;

private:
    // The string the shown text stands for: the box shows it with its passwords masked.
    std::string ConnectionString() const;
    void MaskShownPasswords();

    TDropDownCombo* FcbSourceOLEDB;
    std::string FConnectionString;
    QSpinBox *FedConnectionTimeout, *FedCommandTimeout;
    QAction *FaTestConnection, *FaCreateConnection, *FaEditConnection;
};

class TAccessConnectFrame : public TBaseConnectFrame {
    Q_OBJECT
public:
    explicit TAccessConnectFrame(QWidget* parent = nullptr);

    TDropDownCombo* cbAccessDB() const { return FcbAccessDB; }
    QToolButton* buBrowse() const { return FbuBrowse; }
    QLineEdit* edAccessDBLogin() const { return FedAccessDBLogin; }
    QLineEdit* edAccessDBPassword() const { return FedAccessDBPassword; }
    QPushButton* buTestConnection() const { return FbuTestConnection; }
    void Browse();

    void Changed() override;
    std::string GetLogin() const override;
    void SetLogin(const std::string& value) override;
    std::string GetPassword() const override;
    void SetPassword(const std::string& value) override;
    std::string GetDBName() const override;
    void SetDBName(const std::string& value) override;
    bool CanConnect() const override { return !GetDBName().empty(); }
    std::unique_ptr<TCoreDatabase> CreateDatabase() const override;
    std::string GetRegistrySection() const override { return "AccessConnection"; }
    void AssignToDatabase(TCoreDatabase& database) const override;
    bool HasSetting(TConnectSetting setting) const override;
    void LoadFromRegistry(const std::string& key) override;
    void SaveToRegistry(const std::string& key) override;

private:
    TDropDownCombo* FcbAccessDB;
    QToolButton* FbuBrowse;
    QLineEdit *FedAccessDBLogin, *FedAccessDBPassword;
    QPushButton* FbuTestConnection;
};

} // namespace orvex
