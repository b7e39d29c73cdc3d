#include "ado/PositionOrder.h"

#include "ado/RowBufferPool.h"

#include <algorithm>
#include <numeric>

PositionOrder::~PositionOrder() { clear(); }

void PositionOrder::setFetchOrder(std::size_t count)
{
    clear();
    m_fetchOrder = true;
    m_count = count;
}

void PositionOrder::assign(std::vector<int32_t>&& positions)
{
    clear();
    m_positions = std::move(positions);
}

void PositionOrder::clear()
{
    RowBufferPool<int32_t>::give(m_positions);
    m_fetchOrder = false;
    m_count = 0;
}

std::size_t PositionOrder::indexOf(int32_t position) const
{
    if (m_fetchOrder) return position >= 0 && std::size_t(position) < m_count ? std::size_t(position) : m_count;
    return std::size_t(std::find(m_positions.begin(), m_positions.end(), position) - m_positions.begin());
}

void PositionOrder::erase(std::size_t index)
{
    if (m_fetchOrder) {
        // The first record taken out: the order now needs its positions.
        m_positions = RowBufferPool<int32_t>::take();
        m_positions.resize(m_count);
        std::iota(m_positions.begin(), m_positions.end(), 0);
        m_fetchOrder = false;
        m_count = 0;
    }
    m_positions.erase(m_positions.begin() + std::ptrdiff_t(index));
}
