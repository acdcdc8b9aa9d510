// quorvel-mailer-script: sends one event to the running Quorvel Mailer over
// the session bus and prints the answer.
//
//   quorvel-mailer-script METHOD [ARGUMENT...]
//   quorvel-mailer-script --event CLASS ID [PARAMETER]
//
// Exit status: 0 handled, 1 an error reply (its name and text on standard
// error), 2 a wrong command line.

#include "script_proxy.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <functional>

namespace {

// The bus name and object path of the running program that the proxy calls.
const char *const kService = "org.quorvel.Mailer1";
const char *const kPath = "/org/quorvel/Mailer1";
// A close waits for a delivery run to stop; allow it that.
constexpr int kTimeoutMs = 120000;

// One command-line method. Its name is matched ignoring case, and count is checked against the
// arguments that follow it. A null call marks an integer method, which goes through callInteger
// after its argument is parsed.
struct Method
{
    const char *name;
    const char *arguments; // for the usage text
    int count;             // arguments taken; -1: any number
    std::function<QDBusPendingReply<>(ScriptProxy &, const QStringList &)> call;
};

// Blanks around the number are allowed: " 3 " gives 3, while "3x" or an empty text sets ok to
// false.
int integer(const QString &text, bool &ok)
{
    return text.trimmed().toInt(&ok);
}

QList<Method> methods()
{
    using A = const QStringList &;
    return {
        {"AddRecord", "RECORD", 1, [](ScriptProxy &p, A a) { return p.AddRecord(a.at(0)); }},
        {"NewDocument", "", 0, [](ScriptProxy &p, A) { return p.NewDocument(); }},
        {"CloseDocument", "", 0, [](ScriptProxy &p, A) { return p.CloseDocument(); }},
        {"SetSubject", "TEXT", 1, [](ScriptProxy &p, A a) { return p.SetSubject(a.at(0)); }},
        {"SetBody", "TEXT", 1, [](ScriptProxy &p, A a) { return p.SetBody(a.at(0)); }},
        {"SetFormat", "N", 1, nullptr},
        {"SetPriority", "N", 1, nullptr},
        {"SetAttachmentEncoding", "N", 1, nullptr},
        {"Attach", "PATH", 1, [](ScriptProxy &p, A a) { return p.Attach(a.at(0)); }},
        {"ChooseAccount", "NAME", 1, [](ScriptProxy &p, A a) { return p.ChooseAccount(a.at(0)); }},
        {"SelectList", "NAME", 1, [](ScriptProxy &p, A a) { return p.SelectList(a.at(0)); }},
        {"SaveList", "", 0, [](ScriptProxy &p, A) { return p.SaveList(); }},
        {"SaveListAs", "NAME", 1, [](ScriptProxy &p, A a) { return p.SaveListAs(a.at(0)); }},
        {"AddRecipients", "TEXT", 1, [](ScriptProxy &p, A a) { return p.AddRecipients(a.at(0)); }},
        {"DeleteRecipients", "TEXT", 1, [](ScriptProxy &p, A a) { return p.DeleteRecipients(a.at(0)); }},
        {"Send", "N", 1, nullptr},
        {"Open", "PATH...", -1,
         [](ScriptProxy &p, A a) {
             // Paths are made absolute against this process's working directory, so the running
             // program receives paths that do not depend on its own.
             QStringList absolute;
             for (const QString &path : a)
                 absolute.append(QFileInfo(path).absoluteFilePath());
             return p.Open(absolute);
         }},
    };
}

// The integer methods, which check their argument first.
QDBusPendingReply<> callInteger(ScriptProxy &p, const QString &name, int n)
{
    // Reached only for the entries with a null call; any name other than the first three is sent
    // as Send.
    if (name == QLatin1String("SetFormat"))
        return p.SetFormat(n);
    if (name == QLatin1String("SetPriority"))
        return p.SetPriority(n);
    if (name == QLatin1String("SetAttachmentEncoding"))
        return p.SetAttachmentEncoding(n);
    return p.Send(n);
}

int usage(QTextStream &err)
{
    err << "usage: quorvel-mailer-script METHOD [ARGUMENT...]\n"
           "       quorvel-mailer-script --event CLASS ID [PARAMETER]\n\nmethods:\n";
    for (const Method &m : methods())
        err << "  " << m.name << (*m.arguments ? " " : "") << m.arguments << '\n';
    err << "\nexample: quorvel-mailer-script SetSubject 'Spring news'\n"
           "         quorvel-mailer-script --event SUBJ AESC 'Spring news'\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // mid(1) drops the program's own name.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h"))
        return usage(err);

    ScriptProxy proxy(QLatin1String(kService), QLatin1String(kPath), QDBusConnection::sessionBus());
    // A reply slower than kTimeoutMs comes back as an error.
    proxy.setTimeout(kTimeoutMs);

    QDBusPendingReply<> reply;
    if (args.first() == QLatin1String("--event")) {
        // Counting "--event" itself, three or four arguments are accepted. An absent PARAMETER is
        // sent as an empty text, since value(3) gives an empty string past the end.
        if (args.size() < 3 || args.size() > 4)
            return usage(err);
        // Sent as text: the program takes a text holding a number for the
        // events that want an integer.
        reply = proxy.HandleEvent(args.at(1), args.at(2), QDBusVariant(args.value(3)));
    } else {
        const QString name = args.first();
        const QStringList rest = args.mid(1);
        const QList<Method> all = methods();
        const auto it = std::find_if(all.begin(), all.end(), [&](const Method &m) {
            return name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0;
        });
        // An unknown name or a wrong argument count prints the usage and exits with 2. Open has
        // count -1 and so takes any number of paths, none included.
        if (it == all.end() || (it->count >= 0 && rest.size() != it->count))
            return usage(err);
        if (it->call) {
            reply = it->call(proxy, rest);
        } else {
            bool ok = false;
            // Integer methods take exactly one argument, so rest.at(0) exists here.
            const int n = integer(rest.at(0), ok);
            if (!ok) {
                err << it->name << ": not a number: " << rest.at(0) << '\n';
                return 2;
            }
            reply = callInteger(proxy, QLatin1String(it->name), n);
        }
    }
    // This blocks until the reply arrives or the timeout passes; a failed call, including one to a
    // service that is not running, surfaces as an error reply.
    reply.waitForFinished();
    if (reply.isError()) {
        err << reply.error().name() << ": " << reply.error().message() << '\n';
        return 1;
    }
    // Any successful reply prints "handled" and exits with 0; the reply carries no value.
    out << "handled\n";
    return 0;
}
