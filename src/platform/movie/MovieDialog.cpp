/*
 * Runs a modal Qt dialog over the caller's encoder list and, on OK, copies the chosen name and
 * slider value into the caller's options. Combo box rows are added in list order, so the current
 * row number is also the index into that list, both when the quality controls are switched and
 * when the result is read. A timer on the dialog's own event loop calls the caller back while it
 * is open.
 */
#include "platform/movie/MovieDialog.h"
#include "platform/ui/Ui.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

namespace platform {

namespace {

class CompressionDialog : public QDialog {
public:
    CompressionDialog(const MovieEncoder* list, int32_t count) : encoders(list)
    {
        setWindowTitle(QStringLiteral("Video Compression"));
        setObjectName(QStringLiteral("movieCompressionDialog"));

        encoder = new QComboBox(this);
        encoder->setObjectName(QStringLiteral("encoder"));
        for (int32_t i = 0; i < count; ++i)
            encoder->addItem(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(list[i].description),
                                                           QString::fromUtf8(list[i].name)));

        quality = new QSlider(Qt::Horizontal, this);
        quality->setObjectName(QStringLiteral("quality"));
        quality->setRange(0, 100);
        quality->setValue(defaultMovieQuality);
        qualityValue = new QLabel(this);
        qualityValue->setMinimumWidth(30);
        auto* qualityRow = new QHBoxLayout;
        qualityRow->addWidget(quality, 1);
        qualityRow->addWidget(qualityValue);

        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("&Compressor:"), encoder);
        form->addRow(QStringLiteral("Compression &quality:"), qualityRow);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->setObjectName(QStringLiteral("buttons"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);

        connect(quality, &QSlider::valueChanged, this, [this](int value) { qualityValue->setNum(value); });
        connect(encoder, &QComboBox::currentIndexChanged, this, [this](int) { showQuality(); });
        // The rows and the starting value were set before the connections above, so no handler has
        // run for them. Without these two calls the label would start blank and the slider would
        // start enabled even for an encoder without a quality.
        qualityValue->setNum(quality->value());
        showQuality();
    }

    void fill(MovieOptions& options) const
    {
        int i = encoder->currentIndex();
        // Both name fields hold 32 bytes, so a terminated list name fits whole. Index -1, no row
        // selected, stores the empty name that means nothing chosen.
        std::snprintf(options.encoder, sizeof(options.encoder), "%s", i >= 0 ? encoders[i].name : "");
        options.quality = quality->value();
    }

private:
    // Lossless and uncompressed encoders have nothing to set.
    void showQuality()
    {
        int i = encoder->currentIndex();
        bool has = i >= 0 && encoders[i].hasQuality;
        quality->setEnabled(has);
        qualityValue->setEnabled(has);
    }

    // Borrowed, not copied: the caller's array must outlive the dialog, because it is read at
    // every selection change and again in fill.
    const MovieEncoder* encoders;
    QComboBox* encoder;
    QSlider* quality;
    QLabel* qualityValue;
};

} // namespace

bool chooseMovieOptions(const MovieEncoder* encoders, int32_t count, MovieOptions& options,
                        WhileDialogShown whileShown, void* context)
{
    if (!encoders || count <= 0)
        return false;
    if (!isDisplayAvailable()) {
        std::fprintf(stderr, "palomire: no display to show the compression dialog on\n");
        return false;
    }
    // Declared first so that it is destroyed last, after the timer and the dialog.
    DialogApplication application;
    CompressionDialog dialog(encoders, count);
    QTimer pump;
    if (whileShown) {
        QObject::connect(&pump, &QTimer::timeout, [whileShown, context] { whileShown(context); });
        pump.start(40);
        // Fires as soon as the event loop runs, so the first call does not wait 40 ms for the
        // timer.
        QTimer::singleShot(0, [whileShown, context] { whileShown(context); });
    }
    bool accepted = dialog.exec() == QDialog::Accepted;
    pump.stop();
    // After Cancel or the close box, options keeps what the caller had in it.
    if (accepted)
        dialog.fill(options);
    return accepted;
}

} // namespace platform
