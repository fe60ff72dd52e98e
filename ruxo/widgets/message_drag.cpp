#include "widgets/message_drag.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QUrl>
#include <cstdio>

#include "core/settings.h"
#include "lists/message_ops.h"
#include "lists/message_text_file.h"
#include "widgets/ui_strings.h"
#include "widgets/widget_text.h"

namespace ruxo {

MessageDragData::MessageDragData(MessageRefList refs) : refs_(std::move(refs)) {
    const std::string bytes = EncodeMessageRefs(refs_);
    setData(QString::fromLatin1(kMessageDragType),
            QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QStringList MessageDragData::formats() const {
    return {QString::fromLatin1(kMessageDragType), QStringLiteral("text/uri-list")};
}

bool MessageDragData::hasFormat(const QString& mime) const { return formats().contains(mime); }

QVariant MessageDragData::retrieveData(const QString& mime, QMetaType type) const {
    if (mime != QLatin1String("text/uri-list")) return QMimeData::retrieveData(mime, type);
    if (file_.isEmpty()) {
        // Rendered once, when a file manager asks for the file.
        const DateFormat df = NationalDateFormat();
        const QString dir = QDir::tempPath() + QStringLiteral("/ruxo-drag-") +
                            QString::number(QCoreApplication::applicationPid());
        QDir().mkpath(dir);
        const QString name = QString::fromStdString(
            MessageDragFileName(g_settings.config1.dragTargetName != 0, df.order, df.separator));
        const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".txt");
        // The file is created empty, then the export appends the messages to it.
        const std::string local = path.toLocal8Bit().toStdString();
        std::FILE* f = std::fopen(local.c_str(), "wb");
        if (f == nullptr) return {};
        std::fclose(f);
        OperationJob job;
        job.op = MessageOp::Export;
        job.refs = refs_;
        ExportOptions& o = job.export_options;
        o.path = local;
        o.append = true;
        // A new file: UTF-8 as the export setting says, or when some
        // message holds characters IBM PC lacks (the export switches).
        o.file_set = g_settings.exportUtf8 ? TextSet::Utf8 : TextSet::Cp437;
        o.date_order = df.order;
        o.date_separator = df.separator;
        auto lang = [](int id, const std::string& fallback) {
            const QString t = LangString(id, "");
            return t.isEmpty() ? fallback : FromWidgetText(t);
        };
        o.from_format = lang(1055, o.from_format);
        o.to_format = lang(1056, o.to_format);
        o.subject_format = lang(1057, o.subject_format);
        o.date_format = lang(1058, o.date_format);
        RunOperation(job);
        if (job.completed == 0 && !job.failures.empty()) return {};
        file_ = path;
    }
    return QVariantList{QVariant(QUrl::fromLocalFile(file_))};
}

QPixmap DragPointerPixmap(int pointer_id) {
    const int sheets = pointer_id == 2203 ? 1 : pointer_id == 2204 ? 2 : 3;
    QPixmap pm(40, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    for (int i = sheets - 1; i >= 0; --i) {
        const QRect r(2 + i * 5, 8 - i * 3, 26, 18);
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(r);
        p.drawLine(r.topLeft(), QPoint(r.center().x(), r.top() + 10));
        p.drawLine(r.topRight(), QPoint(r.center().x(), r.top() + 10));
    }
    return pm;
}

}  // namespace ruxo
