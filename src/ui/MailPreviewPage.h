#pragma once

#include <QWidget>

namespace qvl {

// Page 3 "プレビュー": the merged message for one recipient. The preview
// itself is built by the preview code; this page holds its controls.
class MailPreviewPage : public QWidget
{
    Q_OBJECT

public:
    explicit MailPreviewPage(QWidget *parent = nullptr);
};

// Page 4 "配信": the connection log, the log-to-file box, the hidden test
// mode box and the progress bar of a run.
class MailDeliveryPage : public QWidget
{
    Q_OBJECT

public:
    explicit MailDeliveryPage(QWidget *parent = nullptr);
};

} // namespace qvl
