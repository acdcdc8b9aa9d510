#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace qvl::test {

// A MariaDB or PostgreSQL server of its own for a test or a benchmark: data
// in a temporary folder, listening on 127.0.0.1 on a free port, stopped and
// removed when the object goes. Started as the servers' own system users
// when running as root (both refuse to run as root).
class DatabaseServer
{
public:
    enum class Kind { MariaDB, PostgreSQL };

    explicit DatabaseServer(Kind kind);
    ~DatabaseServer();
    DatabaseServer(const DatabaseServer &) = delete;
    DatabaseServer &operator=(const DatabaseServer &) = delete;

    // Empty when the server's programs are installed; otherwise what is
    // missing (the only reason a test may skip).
    [[nodiscard]] static QString missing(Kind kind);

    // Initialises the data folder and starts the server; false with the
    // reason in error() (its log included).
    bool start();
    void stop();
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] const QString &error() const { return m_error; }

    // The superuser and password clients log in with over TCP.
    static constexpr const char *kAdminUser = "qvl_admin";
    static constexpr const char *kAdminPassword = "admin-pw";

    // Runs SQL as the superuser with the server's own command-line client
    // (over its local socket); `database` empty: the default one. Returns
    // the client's output; false with error() set when it failed.
    bool run(const QByteArray &sql, const QString &database = {}, QByteArray *output = nullptr);

    // The server's own client dumping a query to standard output over TCP,
    // as the user with the password: program and arguments, for timing.
    [[nodiscard]] QStringList clientDump(const QString &user, const QString &password,
                                         const QString &database, const QString &query) const;
    // The environment clientDump() needs (PostgreSQL's password).
    [[nodiscard]] QStringList clientEnvironment(const QString &password) const;

private:
    bool startMariaDB();
    bool startPostgreSQL();
    // Runs a program to its end (as `user` when running as root).
    bool exec(const QString &program, const QStringList &args, const QString &asUser = {},
              const QByteArray &input = {}, QByteArray *output = nullptr, int timeoutMs = 120000);
    bool waitForPort(int timeoutMs);
    [[nodiscard]] QString logTail() const;

    Kind m_kind;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_server; // MariaDB runs as our child
    quint16 m_port = 0;
    bool m_running = false;
    QString m_error;
};

} // namespace qvl::test
