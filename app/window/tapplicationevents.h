#pragma once

#include <QObject>

#include <functional>

// Sees every event the application delivers, before its receiver does.
class TApplicationEvents : public QObject
{
    Q_OBJECT

public:
    // Returns true when the event is handled and must not be delivered.
    using MessageHandler = std::function<bool(QObject *receiver, QEvent *event)>;

    explicit TApplicationEvents(QObject *parent = nullptr);
    ~TApplicationEvents() override;

    void setOnMessage(MessageHandler handler) { m_onMessage = std::move(handler); }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;

private:
    MessageHandler m_onMessage;
};
