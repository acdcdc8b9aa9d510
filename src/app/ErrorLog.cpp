#include "app/ErrorLog.h"

#include "platform/Clock.h"
#include "platform/FileAttributes.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QtDebug>

#include <any>
#include <variant>

namespace qvl {

namespace {
QString g_folder;
std::function<void(const QString &)> g_reporter;

void reportFailure(FaultKind kind)
{
    const QString msg = QStringLiteral("[Log_Exception]\n") + faultText(kind) + QLatin1Char('.');
    if (g_reporter)
        g_reporter(msg);
    else
        qWarning().noquote() << msg;
}
} // namespace

void ErrorLog::setFolder(const QString &folder)
{
    g_folder = folder;
}

QString ErrorLog::folder()
{
    return g_folder;
}

QString ErrorLog::formatLine(const QDateTime &when, const QString &where, const QString &what)
{
    const QDate d = when.date();
    const QTime t = when.time();
    return QStringLiteral("%1/%2 %3 %4 - %5")
        .arg(d.month())
        .arg(d.day())
        .arg(t.toString(QStringLiteral("HH:mm:ss")), where, what);
}

QString ErrorLog::fileName(const QDate &day)
{
    return QStringLiteral("Error Log ") + day.toString(QStringLiteral("yyyy-MM-dd"));
}

void ErrorLog::setFailureReporter(std::function<void(const QString &)> reporter)
{
    g_reporter = std::move(reporter);
}

bool ErrorLog::write(const QString &where, const QString &what)
{
    try {
        if (g_folder.isEmpty())
            return false;
        const QDateTime now = Clock::now();
        QDir dir(g_folder);
        if (!dir.exists())
            return false;
        FileAttributes::clearLocked(g_folder);
        const QString path = dir.filePath(fileName(now.date()));
        if (QFile::exists(path))
            FileAttributes::clearLocked(path);
        QFile f(path);
        // Owner-only, files of older versions too: faults quote what the
        // user was working on.
        constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, ownerOnly))
            return false;
        if (f.permissions() != ownerOnly)
            f.setPermissions(ownerOnly);
        const QByteArray line = (formatLine(now, where, what) + QLatin1Char('\n')).toUtf8();
        const bool ok = f.write(line) == line.size();
        f.close();
        return ok;
    } catch (...) {
        FaultKind kind;
        if (classifyException(std::current_exception(), kind))
            reportFailure(kind);
        return false;
    }
}

void Log_Exception(const QString &where, const QString &what)
{
    ErrorLog::write(where, what);
}

bool classifyException(std::exception_ptr ep, FaultKind &kind)
{
    try {
        std::rethrow_exception(ep);
    } catch (const Fault &f) {
        kind = f.kind();
    } catch (const std::out_of_range &) {
        kind = FaultKind::OutOfBounds;
    } catch (const std::bad_optional_access &) {
        kind = FaultKind::NilObject;
    } catch (const std::bad_any_cast &) {
        kind = FaultKind::IllegalCast;
    } catch (const std::bad_variant_access &) {
        kind = FaultKind::TypeMismatch;
    } catch (const std::bad_cast &) {
        kind = FaultKind::IllegalCast;
    } catch (...) {
        return false;
    }
    return true;
}

QString OTError(int code)
{
    static const QHash<int, QString> table = [] {
        QHash<int, QString> t;
        const std::pair<int, const char *> rows[] = {
            {100, "Open Transport is not installed."},
            {101, "Error opening connection."},
            {102, "Connection dropped."},
            {103, "Address invalid."},
            {104, "Connection dropped."},
            {-3150, "Invalid address."},
            {-3151, "Incorrect setup."},
            {-3152, "Missing access permission."},
            {-3153, "Bad provider reference."},
            {-3154, "No address was specified."},
            {-3155, "Call issued in wrong state."},
            {-3156, "Sequence specified does not exist."},
            {-3157, "A system error occured."},
            {-3158, "A sequence error occured."},
            {-3159, "Illegal amount of data specified."},
            {-3160, "Passed buffer not big enough."},
            {-3161, "Provider is flow-controlled."},
            {-3162, "No data available."},
            {-3163, "No disconnect indication available."},
            {-3164, "No data error indication available."},
            {-3165, "Bad flag value supplied."},
            {-3166, "No orderly release indication available."},
            {-3167, "Command is not supported."},
            {-3168, "State is changing."},
            {-3169, "Bad structure type request for OTAlloc."},
            {-3170, "Bad endpoint name supplied."},
            {-3171, "Bind to an in-use addr with qlen > 0."},
            {-3172, "Address requested is already in use."},
            {-3173, "Accept failed because of pending listen."},
            {-3174, "Tried to accept on incompatible endpoint."},
            {-3175, "kOTResQlenErr"},
            {-3176, "kOTResAddressErr"},
            {-3177, "kOTQFullErr"},
            {-3178, "Unspecified provider error."},
            {-3179, "Synchronus call at interrupt time."},
            {-3180, "Command cancelled."},
            {-3200, "Permission denied."},
            {-3201, "Open Transport cannot be found."},
            {-3202, "No such resource."},
            {-3203, "Interrupted systems service."},
            {-3204, "Input/Output error."},
            {-3205, "You do not have internet access."},
            {-3208, "Bad file number."},
            {-3210, "General error - try again."},
            {-3211, "Open Transport is out of memory."},
            {-3212, "Permission denied (!!)."},
            {-3213, "Bad address."},
            {-3215, "Device/resource busy."},
            {-3216, "Open Transport duplicate found."},
            {-3218, "No such device."},
            {-3221, "Invalid argument."},
            {-3224, "Not a character device (??)."},
            {-3231, "Broken pipe.  Try again."},
            {-3233, "Message size too large for stream (!!)."},
            {-3234, "Call would block, so was aborted (??)."},
            {-3236, "kEALREADyErr (??)."},
            {-3237, "Socket operation on non-socket (??)."},
            {-3238, "Destination address required."},
            {-3239, "Message too long (??)."},
            {-3240, "Protocol wrong type for socket."},
            {-3241, "Protocol not available."},
            {-3242, "Protocol not supported."},
            {-3243, "Socket type not supported (??)."},
            {-3244, "Operation not supported on socket (??)."},
            {-3247, "Address already in use."},
            {-3248, "Can't assign requested address (??)."},
            {-3249, "Network is down (!!)."},
            {-3250, "Network is unreachable (!!)."},
            {-3251, "Network dropped connection on reset (!!)."},
            {-3252, "Software caused connection to abort (!!)."},
            {-3253, "Connection reset by peer (!!)."},
            {-3254, "No buffer space available."},
            {-3255, "Socket is already connected."},
            {-3256, "Socket is not connected."},
            {-3257, "Can't send after socket shutdown."},
            {-3258, "Too many references (??)."},
            {-3259, "Connection timed out (!!)."},
            {-3260, "Connection refused (!!)."},
            {-3263, "Host is down."},
            {-3264, "No route to host."},
            {-3269, "kEPROTOErr (??)."},
            {-3270, "kETIMEErr (??)."},
            {-3271, "kENOSRErr (??)."},
            {-3272, "kEBADMSGErr (??)."},
            {-3273, "kECANCELErr (??)."},
            {-3274, "kENOSTRErr (??)."},
            {-3275, "kENODATAErr (??)."},
            {-3276, "kENINPROGRESSErr (??)."},
            {-3277, "kERSCHErr (??)."},
            {-3278, "kENOMSGErr (??)."},
            {-3279, "kOTClientNotInitedt (??)."},
            {-3280, "kOTPortHasDiedErr (??)."},
            {-3281, "kOTPortWasRejectErr (??)."},
            {-3282, "kOTBadConfigurationErr (??)."},
            {-3283, "kOTConfigurationChangeErr (??)."},
            {-3284, "kOTUserRequestedErr (??)."},
            {-3285, "kOTPortLostConnectionErr (??)."},
        };
        for (const auto &[code, text] : rows)
            t.insert(code, QString::fromLatin1(text));
        return t;
    }();
    return table.value(code);
}

} // namespace qvl
