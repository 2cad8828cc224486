// The header lines of the control-point detail files and their buffers.
#include <gtest/gtest.h>

#include <string>

#include "unsatzon/unsatzon_detail_files.h"

namespace torva {
namespace {

// "[k]\t" for k = first..last, written out by hand for ten layers.
const std::string kLayers1To10 = "[1]\t[2]\t[3]\t[4]\t[5]\t[6]\t[7]\t[8]\t[9]\t[10]\t";

// Each header runs date columns, then a name with the bracketed 12 and 7, then the layer labels.
// No tab separates the name from [1], while the last label keeps its tab before the line end. The
// texts are spelled out in full so that a shifted tab shows up.
TEST(DetailFiles, HeadersForTenLayers) {
  struct Case {
    DetailFile file;
    std::string header;
  };
  const Case cases[] = {
      {kDetailQbottom, "YY\tMM\tDD\tHH\tq_bottom[12][7]" + kLayers1To10 + "\n"},
      {kDetailTheta, "YY\tMM\tDD\tHH\ttheta[12][7]" + kLayers1To10 + "\n"},
      {kDetailHhyd, "YY\tMM\tDD\tHH\thhyd[12][7]" + kLayers1To10 + "\n"},
      {kDetailEtr, "YY\tMM\tDD\tHH\tetr[12][7](etr[0] is evaporation from first layer)[0]\t" +
                       kLayers1To10 + "\n"},
      {kDetailInterflow, "YY\tMM\tDD\tHH\tinterflow_per_layer[12][7]" + kLayers1To10 + "\n"},
  };
  for (const Case& c : cases) {
    // The last argument is the number of vegetation layers. These headers must come out the same
    // for 1 and 2, since their columns follow the soil layers.
    for (int v : {1, 2}) EXPECT_EQ(DetailFileHeader(c.file, 12, 7, 10, v), c.header) << c.file;
  }
  EXPECT_EQ(TemperatureDetailHeader(12, 7, 10),
            "YY\tMM\tDD\tHH\ttemper[12][7]" + kLayers1To10 + "\n");
}

TEST(DetailFiles, OtherdataHeaderPerVegetationLayer) {
  const std::string columns =
      "YY\tMM\tDD\tHH\totherdata[3][4]QD\tQI\tDELTAGW/QB\tQINF\tGWIN\tGWEX\tGWN\tUPRISE\tPERCOL\t"
      "MACR\tQDRAIN\tACT_POND\tINFEX\tGWST\tGWLEVEL\tROOT\tAlbedo\tRSE";
  // A block starts with its tab because the fixed columns end without one, so blocks can be
  // chained and the line ends without a trailing tab.
  const std::string layer1 = "\tLAI_1\tVCF_1\tRSC_1\tRSI_1\tROOT_1\tZ0_1";
  const std::string layer2 = "\tLAI_2\tVCF_2\tRSC_2\tRSI_2\tROOT_2\tZ0_2";
  EXPECT_EQ(DetailFileHeader(kDetailOtherdata, 3, 4, 10, 1), columns + layer1 + "\n");
  EXPECT_EQ(DetailFileHeader(kDetailOtherdata, 3, 4, 10, 2), columns + layer1 + layer2 + "\n");
}

TEST(DetailFiles, RecordBuffers) {
  // L + 1 values, or 6 v + 19 for "Otherdata".
  EXPECT_EQ(DetailValueCount(kDetailTheta, 10, 2), 11);
  // 6 * 2 + 19 = 31; the ten soil layers do not enter.
  EXPECT_EQ(DetailValueCount(kDetailOtherdata, 10, 2), 31);
  // 2097152 / (8 * 11 + 32) = 17476.27
  EXPECT_EQ(DetailRecordCapacity(11), 17476);
  // 8 * 31 + 32 = 280, and the integer division rounds down to 7489 whole records.
  EXPECT_EQ(DetailRecordCapacity(31), 2097152 / 280);
  // At least one record, however many values.
  EXPECT_EQ(DetailRecordCapacity(1000000), 1);
}

}  // namespace
}  // namespace torva
