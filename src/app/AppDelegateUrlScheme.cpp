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
#include "platform/core/ShownText.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace tavlora {

namespace {

const QString kInstallTemplatesAddress = QStringLiteral("tavlora://installdefaultsubtitlesearchtemplates");

// The address as the log shows it: up to where the carried list begins (the list may be long and is the
// sender's business), at most 200 characters, with control characters written out.
QString addressForLog(const QString& address)
{
    qsizetype end = address.size();
    if (const std::optional<exchange::ExchangeLinkHeader> header = exchange::exchangeLinkHeader(address))
        end = header->listStart;
    end = std::min<qsizetype>(end, 200);
    QString shown = address.left(end);
    if (end < address.size())
        shown += QChar(0x2026);
    return shownText(shown);
}

void logOpening(const QString& address, const char* what)
{
    qInfo("Opening the address \"%s\" (%s)", qUtf8Printable(addressForLog(address)), what);
}

void logIgnored(const QString& address, const char* why)
{
    qInfo("Ignored the address \"%s\": %s", qUtf8Printable(addressForLog(address)), why);
}

} // namespace

void AppDelegate::handleOpenLocation(const QString& address)
{
    // A link's destination needs the catalogue's connection types, which the launch writes in the
    // background: an address that comes first waits for them.
    whenCatalogueReady([this, address] { openAddress(address); });
}

void AppDelegate::openAddress(const QString& address)
{
    if (address == kInstallTemplatesAddress) {
        logOpening(address, "search templates");
        // A page anywhere can send this address, and it comes with the window raised, maybe while the
        // user types: nothing changes before the user agrees, and Return answers Cancel.
        Question question;
        question.title = Localizable::tr("Reinstall the default subtitle search templates?");
        question.text = Localizable::tr("The default templates replace any changed templates of the same name. "
                                        "Templates you added stay as they are.");
        question.buttons = {Localizable::tr("Reinstall"), Localizable::tr("Cancel")};
        question.defaultButton = 1;
        QPointer<AppDelegate> self(this);
        ui().askQuestion(question, [self](int button) {
            if (!self || button != 0)
                return;
            Error error;
            if (!self->catalogueSeeder().setupSearchTemplates(&error))
                self->ui().showAlert(Localizable::tr("The subtitle search templates could not be reinstalled"),
                                     error.message);
        });
        return;
    }

    const std::optional<exchange::ExchangeLinkHeader> header = exchange::exchangeLinkHeader(address);
    const std::optional<exchange::Kind> kind = header ? header->kind : std::nullopt;
    // Measured before the address is read any further: the hand-over of a second launch takes up to a
    // mebibyte, but an address may come from elsewhere too.
    if (address.size() > exchange::kMaxFileSize || address.toUtf8().size() > exchange::kMaxFileSize) {
        if (!kind)
            return logIgnored(address, "too long, and it carries no preset or destination");
        logOpening(address, qUtf8Printable(exchange::kindName(*kind)));
        ui().showAlert(importFailedTitle(*kind),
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
    // A kind means the header was found: the list is read from where it says.
    Result<exchange::ExchangeLink> link = exchange::readExchangeUrl(address, *header);
    if (!link.ok()) {
        ui().showAlert(importFailedTitle(*kind), link.error().message);
        return;
    }
    importExchangeDictionary(link.value().kind, link.value().dictionary, ImportOrigin::Link);
}

} // namespace tavlora
