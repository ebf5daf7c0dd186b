// The kit's exception type.
#include "platform/Exception.h"

// Keeps a UTF-8 copy, so the pointer from what() outlives the call.
Exception::Exception(QString message, QString className)
    : m_message(std::move(message)), m_className(std::move(className)),
      m_utf8(m_message.toStdString())
{
}
