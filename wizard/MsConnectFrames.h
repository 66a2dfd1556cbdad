/*
 * Declares two frames that build on each other: the first holds server, authentication and
 * timeouts, the second adds the database and a visible test button. Both plug into the base frame
 * by overriding its accessors, so code holding a base pointer can load, check and assign the
 * settings without knowing the controls. The derived frame extends each rule of the first, such as
 * CanConnect and HasSetting, by calling it and adding the database.
 */
#pragma once
// The SQL Server destination frames: the server with its authentication and timeouts, and the
// same with the database, its list and the creation of a new one.
#include "wizard/ConnectFrames.h"

class QGridLayout;

namespace orvex {

// Usable by itself where no database is to be chosen: GetDBName then keeps the base's empty
// answer.
class TMsConnectFrame : public TBaseConnectFrame {
    Q_OBJECT
public:
    explicit TMsConnectFrame(QWidget* parent = nullptr);

    TDropDownCombo* cbServer() const { return FcbServer; }
    QRadioButton* rbWinAuth() const { return FrbWinAuth; }
    QRadioButton* rbSQLAuth() const { return FrbSQLAuth; }
    QLineEdit* edLogin() const { return FedLogin; }
    QLineEdit* edPassword() const { return FedPassword; }
    QSpinBox* edConnectionTimeout() const { return FedConnectionTimeout; }
    QSpinBox* edCommandTimeout() const { return FedCommandTimeout; }

    // Appends the network's SQL Servers the list does not hold yet (letter case ignored).
    void AddNetworkServers(const std::string& names);

    // Hands the base frame the box that shows the recent hosts.
    TDropDownCombo* GetHostList() const override { return FcbServer; }
    std::string GetHost() const override;
    void SetHost(const std::string& value) override;
    std::string GetLogin() const override;
    void SetLogin(const std::string& value) override;
    std::string GetPassword() const override;
    void SetPassword(const std::string& value) override;
    // True means Windows authentication, in which case login and password are not required.
    bool GetSpecAuth() const override;
    void SetSpecAuth(bool value) override;
    int GetConnectionTimeout() const override;
    void SetConnectionTimeout(int value) override;
    int GetCommandTimeout() const override;
    void SetCommandTimeout(int value) override;
    bool CanConnect() const override;
    void LoadFromRegistry(const std::string& key) override;
    std::unique_ptr<TCoreDatabase> CreateDatabase() const override;
    std::string GetRegistrySection() const override { return "SQLServerConnection"; }
    void AssignToDatabase(TCoreDatabase& database) const override;
    void AssignToMetaDatabase(TMetaDatabase& database) const override;
    void LoadFromMetaDatabase(TMetaDatabase& database) override;
    bool HasSetting(TConnectSetting setting) const override;

protected:
    // Reapplies the login fields' state when the whole frame is enabled again.
    void changeEvent(QEvent* event) override;
    // For derived frames, which place their controls below row 6.
    QGridLayout* Grid() const { return FGrid; }

private:
    void UpdateAuth();

    // The layout and the controls are children of the frame, and Qt deletes them with it; these
    // pointers do not own them.
    QGridLayout* FGrid;
    TDropDownCombo* FcbServer;
    QRadioButton *FrbWinAuth, *FrbSQLAuth;
    QLabel *FlaLogin, *FlaPassword;
    QLineEdit *FedLogin, *FedPassword;
    QSpinBox *FedConnectionTimeout, *FedCommandTimeout;
};

class TMsDBConnectFrame : public TMsConnectFrame {
    Q_OBJECT
public:
    explicit TMsDBConnectFrame(QWidget* parent = nullptr);

    TDropDownCombo* edDatabase() const { return FedDatabase; }
    QPushButton* buTestConnection() const { return FbuTestConnection; }
    // The database list closed on an item: "<Create new database>" asks for a new one.
    void DatabaseChosen();

    // The text of the box without outer blanks, whether typed or picked from the list.
    std::string GetDBName() const override;
    void SetDBName(const std::string& value) override;
    bool CanConnect() const override;
    void AssignToDatabase(TCoreDatabase& database) const override;
    void AssignToMetaDatabase(TMetaDatabase& database) const override;
    void LoadFromMetaDatabase(TMetaDatabase& database) override;
    bool ConnectionChanged(const TMetaDatabase& database) const override;
    bool HasSetting(TConnectSetting setting) const override;

private:
    // Created after the base constructor has run, so nothing called from there may use it.
    TDropDownCombo* FedDatabase;
    QPushButton* FbuTestConnection;
};

} // namespace orvex
