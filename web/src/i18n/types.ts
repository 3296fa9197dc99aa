// A text group: one object per language, both with exactly the same keys.
export interface TextTree {
  [key: string]: string | TextTree;
}

export interface TextGroup {
  pt: TextTree;
  en: TextTree;
}
