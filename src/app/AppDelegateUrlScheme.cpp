// The controller's handler of "tavlora:" addresses. They reach the program as launch arguments from the
// desktop's scheme handler (the program's desktop entry, ProgramDesktopEntry.h), directly or handed over
// from a second launch, and may come from any web page or mail: every one is checked before anything is
// read from it, asks before anything changes, and a link's preset or destination takes the same road as
// an exchange file the user chose (importExchangeDictionary: checked, shown in full, stored on yes only).
#include "app/AppDelegate.h"

#include "app/UserInterface.h"
#include "model/CatalogueSeeder.h"
#include "model/ExchangeFormat.h"
#include "platform/core/Localizable.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace tavlora {

namespace {

const QString kInstallTemplatesAddress = QStringLiteral("tavlora://installdefaultsubtitlesearchtemplates");

// How long an address waits before it looks again whether the launch's catalogue is written.
constexpr int kCatalogueWaitMs = 20;

// The kind a link names, read by position as exchange::readExchangeUrl reads it (the first query value
// "new", the second part's name the kind), without reading the list: a link too large to read still gets
// the failure alert of its kind.
std::optional<exchange::Kind> linkKind(const QString& address)
{
    const qsizetype query = address.indexOf(QLatin1Char('?'));
    if (query < 0)
        return std::nullopt;
    const qsizetype second = address.indexOf(QLatin1Char('&'), query);
    if (second < 0)
        return std::nullopt;
    const QStringView first = QStringView(address).mid(query + 1, second - query - 1);
    const qsizetype firstEquals = first.indexOf(QLatin1Char('='));
    if (firstEquals < 0 || first.mid(firstEquals + 1) != QLatin1String("new"))
        return std::nullopt;
    const qsizetype kindEnd = address.indexOf(QLatin1Char('='), second);
    const qsizetype partEnd = address.indexOf(QLatin1Char('&'), second + 1);
    if (kindEnd < 0 || (partEnd >= 0 && partEnd < kindEnd))
        return std::nullopt;
    const QStringView kind = QStringView(address).mid(second + 1, kindEnd - second - 1);
    if (kind == QLatin1String("preset"))
        return exchange::Kind::Preset;
    if (kind == QLatin1String("destination"))
        return exchange::Kind::Destination;
    return std::nullopt;
}

// The address as the log shows it: up to where the carried list begins, at most 200 characters, with
// control characters written out. The list itself may be long and is the sender's business.
QString addressForLog(const QString& address)
{
    qsizetype end = address.size();
    const qsizetype query = address.indexOf(QLatin1Char('?'));
    const qsizetype second = query < 0 ? -1 : address.indexOf(QLatin1Char('&'), query);
    const qsizetype listStart = second < 0 ? -1 : address.indexOf(QLatin1Char('='), second);
    if (listStart >= 0)
        end = listStart + 1;
    end = std::min<qsizetype>(end, 200);
    QString shown = address.left(end);
    if (end < address.size())
        shown += QChar(0x2026);
    return exchange::shownText(shown);
}

void logOpening(const QString& address, const char* what)
{
    qInfo("Opening the address \"%s\" (%s)", qUtf8Printable(addressForLog(address)), what);
}

void logIgnored(const QString& address, const char* why)
{
    qInfo("Ignored the address \"%s\": %s", qUtf8Printable(addressForLog(address)), why);
}

QString failureTitle(exchange::Kind kind)
{
    return kind == exchange::Kind::Preset ? Localizable::tr("Import Preset Failed")
                                          : Localizable::tr("Import Destination Failed");
}

} // namespace

void AppDelegate::handleOpenLocation(const QString& address)
{
    // A link's destination needs the catalogue's connection types, which the launch writes in the
    // background: an address that comes first waits for them.
    if (!m_finishedLaunching || (m_seeder && !m_seeder->isIdle())) {
        QTimer::singleShot(kCatalogueWaitMs, this, [this, address] { handleOpenLocation(address); });
        return;
    }

    if (address == kInstallTemplatesAddress) {
        logOpening(address, "search templates");
        // A page anywhere can send this address: nothing changes before the user agrees.
        Question question;
        question.title = Localizable::tr("Reinstall the default subtitle search templates?");
        question.text = Localizable::tr("The default templates replace any changed templates of the same name. "
                                        "Templates you added stay as they are.");
        question.buttons = {Localizable::tr("Reinstall"), Localizable::tr("Cancel")};
        QPointer<AppDelegate> self(this);
        ui().askQuestion(question, [self](int button) {
            // The seeder saves the store once the templates are written.
            if (self && button == 0)
                self->catalogueSeeder().setupSearchTemplates();
        });
        return;
    }

    const std::optional<exchange::Kind> kind = linkKind(address);
    // Measured before the address is read any further: the hand-over of a second launch takes up to a
    // mebibyte, but an address may come from elsewhere too.
    if (address.size() > exchange::kMaxFileSize || address.toUtf8().size() > exchange::kMaxFileSize) {
        if (!kind)
            return logIgnored(address, "too long, and it carries no preset or destination");
        logOpening(address, qUtf8Printable(exchange::kindName(*kind)));
        ui().showAlert(failureTitle(*kind),
                       Localizable::tr("The address is too long: a preset or destination may take at most %1 bytes.")
                           .arg(exchange::kMaxFileSize));
        return;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("tavlora"))
        return logIgnored(address, "not a tavlora address");
    if (!kind)
        return logIgnored(address, "it carries no preset or destination");

    logOpening(address, qUtf8Printable(exchange::kindName(*kind)));
    Result<exchange::ExchangeLink> link = exchange::readExchangeUrl(address);
    if (!link.ok()) {
        ui().showAlert(failureTitle(*kind), link.error().message);
        return;
    }
    importExchangeDictionary(link.value().kind, link.value().dictionary, ImportOrigin::Link);
}

} // namespace tavlora
