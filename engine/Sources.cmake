# The engine's sources room by room, relative to engine/: read by this
# build and by the Windows extractor's, so a new file is added to both in
# one place. Each room uses only those listed before it.
set(ENGINE_BASE_SOURCES Lanes.cpp ProgressText.cpp SizeTables.cpp Wording.cpp)
# The digests both builds share; the hashes themselves come from the crypto
# library here (ENGINE_DIGEST_CRYPTO_SOURCES) and from the system on Windows
# (ENGINE_DIGEST_WINDOWS_SOURCES).
set(ENGINE_DIGEST_SOURCES digest/DigestRing.cpp digest/Md5Shared.cpp digest/RecoveryDigests.cpp)
set(ENGINE_DIGEST_CRYPTO_SOURCES digest/Md5.cpp digest/Sha256.cpp)
set(ENGINE_DIGEST_WINDOWS_SOURCES digest/windows/Md5.cpp digest/windows/Sha256.cpp digest/windows/SystemHash.cpp)
set(ENGINE_SET_SOURCES set/Checksums.cpp set/Destination.cpp set/PieceSet.cpp set/SetCheck.cpp set/VerifyReport.cpp)
set(ENGINE_RECOVERY_SOURCES recovery/Galois.cpp recovery/RecoveryFiles.cpp recovery/RecoveryRebuild.cpp
    recovery/RecoveryScan.cpp recovery/RecoveryWork.cpp recovery/RecoveryWrite.cpp)
set(ENGINE_OPS_SOURCES ops/CopyLoop.cpp ops/Extraction.cpp ops/Operations.cpp ops/PlainSplit.cpp ops/Repair.cpp
    ops/SelfExtractSplit.cpp ops/Splice.cpp ops/Verify.cpp)
set(ENGINE_SHARED_SOURCES ${ENGINE_BASE_SOURCES} ${ENGINE_DIGEST_SOURCES} ${ENGINE_SET_SOURCES}
    ${ENGINE_RECOVERY_SOURCES} ${ENGINE_OPS_SOURCES})
