#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The order a dataset keeps its records in: positions (fetch order numbers)
// by index. A freshly opened listing is in fetch order, which needs no
// memory of its own: it holds positions only once it is sorted or a record
// is taken out, so that opening a large listing costs nothing per record.
class PositionOrder {
public:
    PositionOrder() = default;
    ~PositionOrder();
    PositionOrder(const PositionOrder&) = delete;
    PositionOrder& operator=(const PositionOrder&) = delete;

    // Positions 0 .. count-1 in fetch order.
    void setFetchOrder(std::size_t count);
    // These positions in this order (the vector's memory is taken).
    void assign(std::vector<int32_t>&& positions);
    // Empties the order, giving its memory back to the dataset's pool.
    void clear();

    std::size_t size() const { return m_fetchOrder ? m_count : m_positions.size(); }
    bool empty() const { return size() == 0; }
    int32_t operator[](std::size_t index) const { return m_fetchOrder ? int32_t(index) : m_positions[index]; }
    // The index of a position; size() when it is not in the order.
    std::size_t indexOf(int32_t position) const;
    // Takes the record at `index` out of the order.
    void erase(std::size_t index);
    std::size_t memoryUsage() const { return m_positions.capacity() * sizeof(int32_t); }

private:
    bool m_fetchOrder = false;
    std::size_t m_count = 0;           // in fetch order
    std::vector<int32_t> m_positions;  // otherwise
};
