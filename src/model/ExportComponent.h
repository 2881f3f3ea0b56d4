#pragma once
// One movie-export component found at launch, or the row "FFMPEG" that stands for the ffmpeg presets.

#include "model/EasyFetching.h"

#include <functional>

namespace tavlora {

class ExportComponent : public store::ManagedObject, public EasyFetching<ExportComponent> {
public:
    static constexpr const char* kEntityName = "ExportComponent";
    static constexpr quint32 kMovieExportHasUserInterfaceFlag = 32;

    QString name() const { return stringValue("name"); }
    void setName(const QString& v) { setValueForKey(v, "name"); }
    QVariant type() const { return valueForKey("type"); }
    QVariant subtype() const { return valueForKey("subtype"); }
    QVariant manufacturer() const { return valueForKey("manufacturer"); }
    QString extension() const { return stringValue("extension"); }
    QByteArray component() const { return dataValue("component"); }
    bool isFFMPEG() const { return name() == QLatin1String("FFMPEG"); }

    // Whether a registered component with this row's codes offers a settings editor. The answer comes
    // from the movie layer's component registry, or from the one installed with setComponentRegistry();
    // for the "FFMPEG" row and for rows without codes it is false.
    bool hasUserInterface() const;

    // Answers whether a registered component matches type, subtype and manufacturer (taken as signed
    // 32-bit values) with all of flagMask's bits of its flags equal to flags.
    using ComponentRegistry = std::function<bool(qint32 type, qint32 subtype, qint32 manufacturer, quint32 flags,
                                                 quint32 flagMask)>;
    // Null restores the movie layer's registry.
    static void setComponentRegistry(ComponentRegistry registry);
};

} // namespace tavlora
