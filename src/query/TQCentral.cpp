// TQCentral: the list of registered queries and the Active walk.
#include "query/TQCentral.h"

#include "platform/Exception.h"
#include "query/QueryReport.h"
#include "query/TADOQueryX.h"

TQCentral::TQCentral(QObject* owner) : QObject(owner) {}

TQCentral::~TQCentral()
{
    for (const TQCentralEntry& entry : std::as_const(m_list))
        if (TADOQueryX* query = entry.Query.data())
            query->m_qcentral = nullptr;
}

void TQCentral::RegisterQuery(TADOQueryX* query)
{
    m_list.append({query->objectName(), query});
}

bool TQCentral::Forget(const TADOQueryX* query)
{
    for (qsizetype i = 0; i < m_list.size(); ++i)
        if (m_list[i].Query.data() == query) {
            m_list.removeAt(i);
            return true;
        }
    return false;
}

void TQCentral::UnregisterQuery(TADOQueryX* query)
{
    if (!Forget(query))
        throw Exception(QStringLiteral("List index out of bounds (-1)"), QStringLiteral("EListError"));
}

void TQCentral::SetActive(bool active)
{
    // The walk goes over a copy: an information box runs the event loop, in which
    // queries may join, leave or be destroyed. A destroyed query is skipped.
    const QList<TQCentralEntry> walk = m_list;
    m_active = !walk.isEmpty();
    bool failed = false;
    for (const TQCentralEntry& entry : walk) {
        TADOQueryX* query = entry.Query.data();
        if (!query)
            continue;
        try {
            if (active)
                query->Open();
            else
                query->Close();
        } catch (const Exception& e) {
            m_active = false;
            failed = true;
            QueryReport::InfoBox(query->objectName() + QStringLiteral(" : ") + e.Message());
        }
    }
    m_active = failed ? false : active;
}
