import * as Dialog from "@radix-ui/react-dialog";
import { Search } from "lucide-react";
import { useTranslation } from "react-i18next";

/** The search palette's frame; the search itself comes with the meetings module. */
export function SearchPalette({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const { t } = useTranslation();
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content className="fixed left-1/2 top-[15%] z-50 w-[min(36rem,calc(100vw-2rem))] -translate-x-1/2 rounded-lg border border-border bg-popover p-4 text-popover-foreground shadow-2xl">
          <Dialog.Title className="flex items-center gap-2 text-sm font-medium">
            <Search className="h-4 w-4" aria-hidden />
            {t("common.search")}
          </Dialog.Title>
          <Dialog.Description className="mt-2 text-sm text-muted-foreground">{t("shell.notReady")}</Dialog.Description>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
