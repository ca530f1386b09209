#include "device/placement.h"

#include "engine/graphic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

namespace {

using dunvel::graphic::image_placement_t;
using dunvel::graphic::transform_point;

TEST(PlacementTest, FreshRecordHasTheDocumentedValuesAndKeepsPoints) {
    const image_placement_t record;
    EXPECT_EQ(record.source.left, 0);
    EXPECT_EQ(record.source.top, 0);
    EXPECT_EQ(record.source.right, 0);
    EXPECT_EQ(record.source.bottom, 0);
    EXPECT_EQ(record.scale_x, 1.0f);
    EXPECT_EQ(record.scale_y, 1.0f);
    EXPECT_EQ(record.matrix.get(), dunvel::graphic::default_matrix().get());
    EXPECT_EQ(record.trailing[0], 0u);
    EXPECT_EQ(record.trailing[1], 0u);

    // Copied, not multiplied: not even a NaN is touched.
    D3DXVECTOR2 points[] = {{1.0f, 2.0f}, {-3.5f, 1e30f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (D3DXVECTOR2 p : points) {
        D3DXVECTOR2 q = p;
        EXPECT_EQ(transform_point(record, &q), &q);
        EXPECT_EQ(std::memcmp(&q, &p, sizeof p), 0);
    }
}

TEST(PlacementTest, OtherMatricesTransformAsCoordinates) {
    struct holder_t {
        std::shared_ptr<D3DXMATRIXA16> matrix = std::make_shared<D3DXMATRIXA16>();
    } holder;
    D3DXMatrixTranslation(holder.matrix.get(), 10.0f, 20.0f, 0.0f);
    D3DXVECTOR2 p{1.0f, 2.0f};
    transform_point(holder, &p);
    EXPECT_EQ(p.x, 11.0f);
    EXPECT_EQ(p.y, 22.0f);

    // An identity matrix of its own is not the shared one: it is applied (and
    // the result divided by w, here 2).
    D3DXMatrixIdentity(holder.matrix.get());
    holder.matrix->_44 = 2.0f;
    p = {4.0f, 6.0f};
    transform_point(holder, &p);
    EXPECT_EQ(p.x, 2.0f);
    EXPECT_EQ(p.y, 3.0f);
}

}  // namespace
